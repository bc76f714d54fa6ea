#include "cli/checkcommand.h"

#include "cli/cliexit.h"
#include "cli/commandoptions.h"
#include "cli/eventstream.h"
#include "cli/interrupt.h"
#include "cli/jsonreport.h"
#include "cli/jsonschema.h"
#include "cli/listedmodes.h"
#include "cli/listsignaturejson.h"
#include "cli/mediacommand.h"
#include "cli/messages.h"
#include "cli/outcomeprinter.h"
#include "cli/progressline.h"
#include "cli/runsummary.h"
#include "cli/savedsettings.h"
#include "cli/standardoutput.h"
#include "cli/systemlog.h"
#include "cli/unlisted.h"
#include "cli/usage.h"
#include "engine/filehash.h"
#include "engine/list/defaultfilters.h"
#include "engine/list/listline.h"
#include "engine/list/listloader.h"
#include "engine/list/listpaths.h"
#include "engine/list/pathfilter.h"
#include "engine/run/outcome.h"
#include "engine/run/runlock.h"
#include "engine/run/worker.h"
#include "engine/run/workerthreads.h"
#include "engine/rundata.h"
#include "engine/settings/settingskeys.h"
#include "engine/system/cpucount.h"
#include "engine/system/outofmemory.h"
#include "engine/system/replacingfile.h"
#include "engine/system/standardstreams.h"
#include "engine/system/terminalescape.h"
#include "reports/reports.h"
#include "reports/reporttarget.h"
#include "signing/verifiedlist.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace
{

QByteArray commandFailure(const CommandOutcome &outcome)
{
    const QByteArray output = outcome.output.trimmed();
    return output.isEmpty() ? QByteArray("the command failed without a message") : output;
}

// Mounts the media point; returns why it failed, or an empty text. *mounted
// tells whether this run left something mounted there that it must unmount.
QByteArray mountMedia(const QByteArray &media, bool *mounted)
{
    const int before = mountCount(media);
    const CommandOutcome outcome = runMediaCommand(QStringLiteral("mount"), media, &interruptFlag());
    // A mount cut short by an interrupt may have got far enough to mount.
    *mounted = outcome.succeeded || (before >= 0 && mountCount(media) > before);
    if (outcome.succeeded || interrupted())
        return QByteArray();
    return outcome.started ? "cannot mount " + quoted(media) + ": " + commandFailure(outcome)
                           : "cannot execute mount: " + outcome.output;
}

QByteArray unmountMedia(const QByteArray &media)
{
    // Not stopped by an interrupt: the media must not stay mounted.
    const CommandOutcome outcome = runMediaCommand(QStringLiteral("umount"), media, nullptr);
    if (outcome.succeeded)
        return QByteArray();
    return outcome.started ? "cannot unmount " + quoted(media) + ": " + commandFailure(outcome)
                           : "cannot execute umount: " + outcome.output;
}

// Whether the run is asked for more than its printed lines: a report, the
// JSON report, the events or the system log.
bool wantsMoreThanLines(const CheckOptions &options)
{
    for (const QByteArray &report : options.reports) {
        if (!report.isNull())
            return true;
    }
    return !options.json.isNull() || !options.events.isNull() || options.syslog;
}

// Runs the workers on a thread of their own while this one shows the progress
// and the result lines. False when interrupted or out of memory.
bool verify(int jobs, const CheckOptions &options)
{
    ProgressLine progress(STDERR_FILENO);
    const bool printing = options.printing != Printing::Status;
    const bool showProgress = printing && options.printing != Printing::Quiet && progress.enabled();
    OutcomePrinter printer(options.printing == Printing::Verbose, !options.ignoreMissing);
    const auto printNew = [&] {
        if (!printing)
            return;
        const QByteArray lines = printer.takeNew();
        if (lines.isEmpty())
            return;
        progress.clear();
        // With nothing but the printed lines asked for, a reader that went away
        // (`check -v | head -1`) leaves nothing to do: the run stops, cleans up
        // as on an interrupt, and the program ends quietly by SIGPIPE.
        if (!printOut(lines) && readerWentAway() && !wantsMoreThanLines(options))
            interruptFlag().store(1);
    };

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool completed = false;
    const auto run = [&] {
        const bool result = runVerification(jobs, &interruptFlag());
        std::lock_guard<std::mutex> lock(mutex);
        completed = result;
        done = true;
        ended.notify_one();
    };
    WorkerThreads runner;
    if (runner.start(1, run) == 0)
        run(); // no thread for the runner: verify on this one, without progress

    QElapsedTimer clock;
    clock.start();
    std::unique_lock<std::mutex> lock(mutex);
    while (!done) {
        ended.wait_for(lock, std::chrono::milliseconds(100));
        lock.unlock();
        printNew();
        if (showProgress) {
            uint64_t filesDone, filesTotal, bytesDone, bytesTotal;
            {
                RunLock stat(&RunMutexes::statMutex);
                filesDone = count_checked;
                filesTotal = total_count;
                bytesDone = size_checked;
                bytesTotal = total_size;
            }
            progress.show(
                progressText(filesDone, filesTotal, bytesDone, bytesTotal, double(clock.elapsed()) / 1000.0));
        }
        lock.lock();
    }
    lock.unlock();
    runner.join();
    progress.clear();
    if (completed)
        printNew();
    return completed && !interrupted();
}

// The chosen reports; what could not be written, one complaint each.
QByteArray writeChosenReports(const CheckOptions &options)
{
    std::vector<ReportRequest> reports;
    for (const ReportKindRow &row : reportKinds) {
        if (!options.reports[row.kind].isNull())
            reports.push_back({ row.kind, options.reports[row.kind].constData() });
    }
    std::vector<ReportFailure> failures;
    writeReports(reports, failures, &interruptFlag());
    QByteArray complaints;
    for (const ReportFailure &failure : failures) {
        const QByteArray text = "cannot write report " + quoted(QByteArray(failure.path.c_str())) + ": "
            + systemError(failure.error);
        complain(text);
        complaints += (complaints.isEmpty() ? "" : "; ") + text;
    }
    return complaints;
}

// Why the list could not be opened, in the words of a list's reader.
QByteArray openFailure(int error)
{
    if (error == linkNotOwnedByRootError)
        return "reached through a symbolic link not owned by root (as root, only root's links are followed "
               "to the list)";
    return isNotRegularFile(error) ? QByteArray("not a regular file") : systemError(error);
}

// One check from its options to its exit status, with what the JSON report
// and the system log are told.
class Check
{
public:
    explicit Check(const CheckOptions &options)
        : options(options)
    {
        started = QDateTime::currentDateTime();
        clock.start();
    }

    int run();

private:
    int chain();
    int showFilters();
    void setUpFilters();
    QByteArray mediaPoint() const;
    int fail(const QByteArray &text);
    void tellBuiltInDrops(uint64_t dropped) const;
    int interruptedRun();
    bool load();
    void startUnlistedSearch();
    bool printUnlisted();
    void checkModes();
    void tellIntactByLinkTarget() const;
    RunSummary runSummary() const;
    bool tellEvents(int status, const RunSummary &summary);
    void log(int status, const RunSummary &summary, const QByteArray &failures, bool withVerdict = true);
    QByteArray writeJson(int status, const RunSummary &summary);

    const CheckOptions &options;
    QDateTime started;
    QElapsedTimer clock;
    QByteArray listPath;
    QStringList force;
    QStringList ignore;
    ListLoadDetails loading;
    LinkedSums linkedSums; // the listed links given their targets' sums
    ListAuthenticity authenticity;
    uint64_t listed = 0;
    QByteArray failure;
    bool finished = false; // the run went through to its verdict
    bool notAuthentic = false; // the list's signature was required and did not hold
    UnlistedSearch unlistedSearch;
    const std::vector<UnlistedEntry> *unlistedFound = nullptr; // once the search has ended
    RecordedModes recordedModes; // the list's mode comments
    std::vector<ModeChange> modeChanges;
    bool jsonRefused = false; // the JSON report's place was refused before the run
    EventStream events;
};

QByteArray Check::mediaPoint() const
{
    return options.media.isNull() ? SettingsKey::defaultMediaMountPoint.toLocal8Bit() : options.media;
}

int Check::run()
{
    listPath = options.list.isNull() ? checksumListPath(mediaPoint())
        : options.list == "-"        ? QByteArray("-")
                                     : options.list;
    if (options.showFilters)
        return showFilters();
    if (!options.events.isNull()) {
        const int error = events.open(options.events);
        if (error != 0) {
            complain("cannot write the events to " + quoted(options.events) + ": " + systemError(error));
            return ExitFailure;
        }
        events.start(started, listPath, options.runId);
    }
    const int status = chain();
    if (status == ExitInterrupted) {
        tellEvents(status, RunSummary());
        return status;
    }
    const RunSummary summary = finished ? runSummary() : RunSummary();
    // The JSON report is the run's last act: an interrupt before it (while
    // the system log waits, say) leaves none, and one that comes once it is
    // written finds the run ended with the status it holds.
    if (options.syslog)
        log(status, summary, failure);
    if (interrupted()) {
        tellEvents(ExitInterrupted, RunSummary());
        return interruptedRun();
    }
    // Events that cannot be written fail the run as any report does.
    const bool eventsTold = tellEvents(status, summary);
    const QByteArray jsonFailure
        = options.json.isNull() || jsonRefused ? QByteArray() : writeJson(status, summary);
    if (jsonFailure.isEmpty())
        return eventsTold ? status : ExitFailure;
    // A JSON report that cannot be written fails the run as any report does.
    complain(jsonFailure);
    if (!interrupted() && options.syslog)
        log(ExitFailure, summary, jsonFailure, false);
    return interrupted() ? interruptedRun() : ExitFailure;
}

// The problems in the order of the printed lines, then the end. False when
// the events could not be written.
bool Check::tellEvents(int status, const RunSummary &summary)
{
    if (!events.isOpen())
        return true;
    if (finished) {
        for (const IFI *record : files) {
            const StateRow *row = stateRow(record->state.load());
            if (!row || !row->problem || (record->state.load() == StateNotFound && options.ignoreMissing))
                continue;
            events.problem(row->jsonName, entryJson(record, &linkedSums));
        }
        for (const ModeChange &change : modeChanges)
            events.problem(JsonSchema::Event::mode, modeChangeJson(change));
        for (const UnlistedEntry &entry : unlistedFound ? *unlistedFound : std::vector<UnlistedEntry>())
            events.problem(JsonSchema::Event::unlisted, unlistedJson(entry));
    }
    events.end(summary, finished, status, clock.elapsed(), failure);
    if (events.writeError() == 0)
        return true;
    if (options.events == "-" && readerWentAway())
        return true;
    complain(
        "cannot write the events to " + quoted(options.events) + ": " + systemError(events.writeError()));
    return false;
}

// The built-in ignore list drops whole trees (/etc, /var, /tmp): say so, and
// how to check them, where it did.
void Check::tellBuiltInDrops(uint64_t dropped) const
{
    const bool builtInIgnore = !options.noFilters && !options.windowFilters && !options.ignoreGiven;
    if (!builtInIgnore || dropped == 0 || options.printing == Printing::Status)
        return;
    complain(QByteArray::number(qulonglong(dropped)) + " of " + QByteArray::number(qulonglong(listed))
        + " listed files dropped by the built-in ignore list"
        + (options.addIgnore.isEmpty() ? "" : " and --add-ignore")
        + "; --no-filters checks them (check --show-filters prints the built-in lists)");
}

int Check::fail(const QByteArray &text)
{
    complain(text);
    failure = text;
    return ExitFailure;
}

int Check::interruptedRun()
{
    if (readerWentAway())
        return ExitReaderGone; // stopped for the reader that went away: nothing to tell
    complain("interrupted");
    return ExitInterrupted;
}

bool Check::load()
{
    if (options.warn) {
        bool escaped = false;
        const QByteArray name = escapedName(listPath, &escaped);
        loading.onMalformed = [name](uint64_t line, const char *reason) {
            complain(name + ":" + QByteArray::number(qulonglong(line)) + ": skipped: " + reason);
        };
        loading.onMalformedSum = [name](uint64_t line) {
            complain(name + ":" + QByteArray::number(qulonglong(line)) + ": " + malformedChecksumReason);
        };
        loading.onMarkedPath = [name](uint64_t line) {
            complain(name + ":" + QByteArray::number(qulonglong(line)) + ": " + markedPathReason);
        };
    }
    loading.linkedSums = &linkedSums;
    loading.onComment = [this](std::string_view comment) {
        RecordedMode recorded;
        QByteArray path;
        if (parseModeComment(comment, &recorded, &path))
            recordedModes[path.toStdString()] = recorded;
    };
    // The list the user named may be a pipe or a FIFO (--list <(ssh host cat list)).
    loading.pipesToo = !options.list.isNull();
    ListTrust trust;
    trust.anchors = options.trust.empty() ? systemTrustAnchors() : trustAnchorsFrom(options.trust);
    trust.required = options.requireSignature;
    int loaded;
    if (options.list == "-" && standardStreamWasClosed(STDIN_FILENO)) {
        loaded = ListCannotOpen;
        loading.error = EBADF;
    } else {
        loaded = loadTrustedChecksumList(listPath, options.list == "-" ? STDIN_FILENO : -1, files, trust,
            &authenticity, &interruptFlag(), &loading);
    }
    if (loaded == ListNotAuthentic) {
        fail("the checksum list " + quoted(listPath) + " is not verified: "
            + (authenticity.signatureFile.isEmpty() ? QByteArray()
                                                    : quoted(authenticity.signatureFile) + ": ")
            + authenticity.reason + "; nothing was checked");
        notAuthentic = true;
    } else if (loaded == ListCannotOpen)
        fail("cannot open the checksum list " + quoted(listPath) + ": " + openFailure(loading.error));
    else if (loaded == ListReadError || loaded == ListOutOfMemory)
        fail("cannot read the checksum list " + quoted(listPath) + ": "
            + systemError(loading.error ? loading.error : EIO));
    listed = files.size();
    return loaded == ListLoaded;
}

// Every listed path, also those the filters will drop: a listed file is never
// unlisted, whether checked or not.
void Check::startUnlistedSearch()
{
    ListedPaths paths;
    for (const IFI *record : files)
        paths.add(record->fileName);
    paths.seal();
    unlistedSearch.start(std::move(paths), force, ignore, &interruptFlag());
}

// Waits for the search and prints its findings after the listed files'
// lines. False when interrupted.
bool Check::printUnlisted()
{
    unlistedFound = &unlistedSearch.finish();
    if (interrupted())
        return false;
    if (options.printing == Printing::Status)
        return true;
    QByteArray lines;
    for (const UnlistedEntry &entry : *unlistedFound)
        lines += unlistedLine(entry);
    if (!lines.isEmpty() && !printOut(lines) && readerWentAway() && !wantsMoreThanLines(options))
        interruptFlag().store(1);
    return true;
}

// The checked files whose mode or owner is not the one the list records,
// printed after their lines.
void Check::checkModes()
{
    if (recordedModes.empty())
        return;
    modeChanges = findModeChanges(files, recordedModes);
    if (options.printing == Printing::Status)
        return;
    QByteArray lines;
    for (const ModeChange &change : modeChanges)
        lines += modeChangeLines(change);
    if (!lines.isEmpty() && !printOut(lines) && readerWentAway() && !wantsMoreThanLines(options))
        interruptFlag().store(1);
}

// A listed file replaced by a link to another listed file is intact by that
// file's sums: --warn names each entry that no sum of its own matched.
void Check::tellIntactByLinkTarget() const
{
    if (!options.warn || linkedSums.empty())
        return;
    bool escaped = false;
    const QByteArray name = escapedName(listPath, &escaped);
    for (const IFI *record : files) {
        const LinkedSums::Link *link = linkedSums.intactOnlyByTarget(record);
        if (link)
            complain(name + ": " + quoted(QByteArray(record->fileName)) + " is intact only by a sum of "
                + quoted(link->target) + ", the listed file it links to");
    }
}

RunSummary Check::runSummary() const
{
    RunSummary summary = summaryOfRun(listed, loading.malformedLines, loading.malformedSums);
    summary.modesRecorded = !recordedModes.empty();
    summary.modeChanges = modeChanges.size();
    if (unlistedFound) {
        summary.unlistedSought = true;
        for (const UnlistedEntry &entry : *unlistedFound)
            ++(entry.state == UnlistedEntry::NotRead ? summary.directoriesNotRead : summary.unlisted);
    }
    summary.listSignature = listSignatureSummary(authenticity);
    return summary;
}

// The window keeps a saved pattern that is not a valid expression and lets it
// match nothing; a check does the same, but says so.
void warnInvalidSavedPatterns(const QStringList &patterns, const char *listName)
{
    for (const QString &pattern : patterns) {
        const QRegExp expression = filterExpression(pattern);
        if (!expression.isValid())
            complain("the window's saved " + QByteArray(listName) + " pattern " + quoted(pattern.toUtf8())
                + " is not a valid regular expression (" + expression.errorString().toUtf8()
                + "): it matches nothing, as in the window");
    }
}

void Check::setUpFilters()
{
    // The window's store is read only when its lists are asked for, so that
    // the same command gives the same result whoever runs it.
    QStringList startForce = defaultForceList(), startIgnore = defaultIgnoreList();
    if (options.windowFilters) {
        const SavedSettings saved = readSavedSettings();
        startForce = saved.forceList;
        startIgnore = saved.ignoreList;
    }
    effectiveFilters(options, startForce, startIgnore, &force, &ignore);
    // The options' own patterns were checked as they came: any invalid one in
    // effect is a saved one.
    warnInvalidSavedPatterns(force, "force");
    warnInvalidSavedPatterns(ignore, "ignore");
}

// --show-filters: the lists in effect on standard output; with a list named,
// standard error tells how many of its entries they drop. Nothing is hashed.
int Check::showFilters()
{
    setUpFilters();
    if (!printOut(filterListsText(force, ignore)))
        return readerWentAway() ? ExitReaderGone
                                : fail("cannot write to standard output: " + systemError(outputError()));
    if (options.list.isNull() && options.media.isNull())
        return ExitIntact;
    resetAll();
    if (!load()) {
        if (notAuthentic)
            return ExitNotAuthentic;
        return failure.isEmpty() ? interruptedRun() : ExitFailure;
    }
    if (!removeIgnored(files, PathFilter(force, ignore), &interruptFlag()))
        return interruptedRun();
    complain(QByteArray::number(qulonglong(listed - files.size())) + " of "
        + QByteArray::number(qulonglong(listed)) + " listed files of " + quoted(listPath)
        + " dropped by these lists");
    return ExitIntact;
}

int Check::chain()
{
    const QByteArray media = mediaPoint();
    setUpFilters();
    const int jobs = options.jobs > 0 ? options.jobs : processorsToRunOn();

    // A report that cannot be written fails the run now, not after the hashing.
    std::vector<const QByteArray *> reportPaths;
    for (const QByteArray &report : options.reports)
        reportPaths.push_back(&report);
    reportPaths.push_back(&options.json);
    for (const QByteArray *report : reportPaths) {
        if (report->isNull() || (report == &options.json && *report == "-"))
            continue;
        const int problem = reportTargetProblem(report->constData());
        if (problem == 0)
            continue;
        jsonRefused = report == &options.json;
        return fail("cannot write report " + quoted(*report) + ": " + systemError(problem));
    }

    if (options.mount && QFile::encodeName(QFile::decodeName(media)) != media)
        return fail("the media point " + quoted(media)
            + " cannot be passed to mount: it is not valid in the locale's encoding");

    resetAll();
    bool mounted = false;
    if (options.mount) {
        const QByteArray mountFailure = mountMedia(media, &mounted);
        if (!mountFailure.isEmpty() || interrupted()) {
            const QByteArray unmountFailure = mounted ? unmountMedia(media) : QByteArray();
            if (!unmountFailure.isEmpty())
                complain(unmountFailure);
            return interrupted() ? interruptedRun() : fail(mountFailure);
        }
    }

    const bool loaded = load();
    const QByteArray unmountFailure = mounted ? unmountMedia(media) : QByteArray();
    if (interrupted())
        return interruptedRun();
    if (!loaded && notAuthentic) {
        if (!unmountFailure.isEmpty())
            complain(unmountFailure);
        return ExitNotAuthentic;
    }
    if (!loaded)
        return failure.isEmpty() ? interruptedRun() : ExitFailure;
    if (!unmountFailure.isEmpty())
        return fail(unmountFailure);

    if (options.unlisted != UnlistedMode::Off)
        startUnlistedSearch();
    if (!removeIgnored(files, PathFilter(force, ignore), &interruptFlag()) || !calcTotals(&interruptFlag()))
        return interruptedRun();
    tellBuiltInDrops(listed - files.size());

    if (!verify(jobs, options)) {
        if (ranOutOfMemory())
            return fail("out of memory");
        return interruptedRun();
    }
    tellIntactByLinkTarget();
    checkModes();
    if (options.unlisted != UnlistedMode::Off && !printUnlisted())
        return interruptedRun();

    const QByteArray reportFailures = writeChosenReports(options);
    if (interrupted())
        return interruptedRun();

    finished = true;
    const RunSummary summary = runSummary();
    if (options.printing == Printing::Normal || options.printing == Printing::Verbose)
        printOut(summaryLine(summary));
    if (!reportFailures.isEmpty()) {
        failure = reportFailures;
        return ExitFailure;
    }
    if (readerWentAway())
        return ExitReaderGone;
    if (outputFailed())
        return fail("cannot write to standard output: " + systemError(outputError())
            + " (the printed results are incomplete)");
    return checkVerdict(summary, options);
}

// The run in the system log: its verdict when it got to one (withVerdict),
// then failures, if any.
void Check::log(int status, const RunSummary &summary, const QByteArray &failures, bool withVerdict)
{
    QList<QByteArray> findings;
    for (const ModeChange &change : modeChanges) {
        for (const QByteArray &line : modeChangeLines(change).split('\n')) {
            if (!line.isEmpty())
                findings.append(line);
        }
    }
    for (const UnlistedEntry &entry : unlistedFound ? *unlistedFound : std::vector<UnlistedEntry>())
        findings.append(unlistedLine(entry));
    logRun(finished && withVerdict ? &summary : nullptr, status, failures, options.ignoreMissing,
        &interruptFlag(), findings);
}

// Why the JSON report could not be written, or an empty text.
QByteArray Check::writeJson(int status, const RunSummary &summary)
{
    JsonRun run;
    run.started = started;
    run.durationMs = clock.elapsed();
    run.listPath = listPath;
    run.force = force;
    run.ignore = ignore;
    run.summary = summary;
    run.exitStatus = status;
    run.failure = failure;
    run.runId = options.runId.isNull() ? randomRunId() : options.runId;
    run.allEntries = options.listIntact;
    run.linkedSums = &linkedSums;
    run.listSignature = authenticity;
    run.unlisted = unlistedFound;
    run.modeChanges = recordedModes.empty() ? nullptr : &modeChanges;
    const QByteArray document = jsonReport(run);
    if (options.json == "-") {
        if (printOut(document) || readerWentAway())
            return QByteArray();
        return "cannot write the JSON report to standard output: " + systemError(outputError());
    }
    ReplacingFile file(&interruptFlag());
    file.open(options.json.constData());
    file.write(document.constData(), size_t(document.size()));
    if (file.finish() == ReportWritten)
        return QByteArray();
    return "cannot write report " + quoted(options.json) + ": " + systemError(errno);
}

} // namespace

int runCheck(const CheckOptions &options)
{
    const int status = Check(options).run();
    // No worker runs any more: the records can go before the program does.
    resetAll();
    return status;
}
