#include "cli/checkcommand.h"

#include "cli/cliexit.h"
#include "cli/commandoptions.h"
#include "cli/interrupt.h"
#include "cli/mediacommand.h"
#include "cli/messages.h"
#include "cli/outcomeprinter.h"
#include "cli/progressline.h"
#include "cli/savedsettings.h"
#include "cli/standardoutput.h"
#include "engine/cpucount.h"
#include "engine/filehash.h"
#include "engine/listloader.h"
#include "engine/outofmemory.h"
#include "engine/pathfilter.h"
#include "engine/rundata.h"
#include "engine/worker.h"
#include "engine/workerthreads.h"
#include "reports/reports.h"

#include "engine/runlock.h"
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QByteArray commandFailure(const CommandOutcome &outcome)
{
    const QByteArray output = outcome.output.trimmed();
    return output.isEmpty() ? QByteArray("the command failed without a message") : output;
}

// Mounts the media point. True when the chain may go on; *mounted tells
// whether this run left something mounted there that it must unmount.
bool mountMedia(const QByteArray &media, bool *mounted)
{
    const int before = mountCount(media);
    const CommandOutcome outcome = runMediaCommand(QStringLiteral("mount"), media, &interruptFlag());
    // A mount cut short by an interrupt may have got far enough to mount.
    *mounted = outcome.succeeded || (before >= 0 && mountCount(media) > before);
    if (interrupted())
        return false;
    if (!outcome.succeeded) {
        complain(outcome.started ? "cannot mount " + quoted(media) + ": " + commandFailure(outcome)
                                 : "cannot execute mount: " + outcome.output);
        return false;
    }
    return true;
}

bool unmountMedia(const QByteArray &media)
{
    // Not stopped by an interrupt: the media must not stay mounted.
    const CommandOutcome outcome = runMediaCommand(QStringLiteral("umount"), media, nullptr);
    if (outcome.succeeded)
        return true;
    complain(outcome.started ? "cannot unmount " + quoted(media) + ": " + commandFailure(outcome)
                             : "cannot execute umount: " + outcome.output);
    return false;
}

// Runs the workers on a thread of their own while this one shows the progress
// and the per-file lines. False when interrupted or out of memory.
bool verify(int jobs, int verbosity)
{
    ProgressLine progress(STDERR_FILENO);
    const bool showProgress = verbosity >= 0 && progress.enabled();
    OutcomePrinter printer(verbosity);
    const auto printNew = [&] {
        const QByteArray lines = printer.takeNew();
        if (lines.isEmpty())
            return;
        progress.clear();
        printOut(lines);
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

bool writeChosenReports(const CheckOptions &options)
{
    std::vector<ReportFailure> failures;
    const auto pathOf = [](const QByteArray &path) { return path.isNull() ? nullptr : path.constData(); };
    writeReports(pathOf(options.txt), pathOf(options.html), pathOf(options.xml), failures, &interruptFlag());
    for (const ReportFailure &failure : failures)
        complain("cannot write report " + quoted(QByteArray(failure.path.c_str())) + ": "
            + systemError(failure.error));
    return failures.empty();
}

// Why the list could not be opened, in the words of a list's reader.
QByteArray openFailure(int error)
{
    if (error == linkNotOwnedByRootError)
        return "reached through a symbolic link not owned by root (as root, only root's links are followed "
               "to the list)";
    return isNotRegularFile(error) ? QByteArray("not a regular file") : systemError(error);
}

int outOfMemoryRun()
{
    complain("out of memory");
    return ExitFailure;
}

int interruptedRun()
{
    complain("interrupted");
    return ExitInterrupted;
}

int checkChain(const CheckOptions &options)
{
    // The window's store is read only when something is taken from it.
    const bool needsSaved
        = options.media.isNull() || (!options.noFilters && (!options.forceGiven || !options.ignoreGiven));
    const SavedSettings saved = needsSaved ? readSavedSettings() : SavedSettings();
    const QByteArray media = options.media.isNull() ? saved.mediaPoint : options.media;
    QStringList force, ignore;
    effectiveFilters(options, saved.forceList, saved.ignoreList, &force, &ignore);
    const int jobs = options.jobs > 0 ? options.jobs : cpuCount();

    if (options.mount && QFile::encodeName(QFile::decodeName(media)) != media) {
        complain("the media point " + quoted(media)
            + " cannot be passed to mount: it is not valid in the locale's encoding");
        return ExitFailure;
    }

    resetAll();
    bool mounted = false;
    if (options.mount && !mountMedia(media, &mounted)) {
        if (mounted)
            unmountMedia(media);
        return interrupted() ? interruptedRun() : ExitFailure;
    }

    const QByteArray listPath = checksumListPath(media);
    int loadError = 0;
    const int loaded = loadChecksumList(listPath.constData(), files, &interruptFlag(), &loadError);
    const bool unmounted = !mounted || unmountMedia(media);
    if (interrupted() || loaded == ListLoadCancelled)
        return interruptedRun();
    if (loaded == ListCannotOpen) {
        complain("cannot open the checksum list " + quoted(listPath) + ": " + openFailure(loadError));
        return ExitFailure;
    }
    if (loaded != ListLoaded) {
        complain("cannot read the checksum list " + quoted(listPath) + ": "
            + systemError(loadError ? loadError : EIO));
        return ExitFailure;
    }
    if (!unmounted)
        return ExitFailure;

    if (!removeIgnored(files, PathFilter(force, ignore), &interruptFlag()) || !calcTotals(&interruptFlag()))
        return interruptedRun();

    if (!verify(jobs, options.verbosity))
        return ranOutOfMemory() ? outOfMemoryRun() : interruptedRun();

    const bool reportsWritten = writeChosenReports(options);
    if (interrupted())
        return interruptedRun();

    if (options.verbosity >= 0)
        printOut(QByteArray("checked ") + QByteArray::number(qulonglong(files.size()))
            + " files: " + QByteArray::number(qulonglong(OK_files.size())) + " intact, "
            + QByteArray::number(qulonglong(int_err_files.size())) + " modified, "
            + QByteArray::number(qulonglong(not_exists_files.size())) + " not found, "
            + QByteArray::number(qulonglong(err_files.size())) + " errors\n");

    if (!reportsWritten)
        return ExitFailure;
    if (outputFailed()) {
        complain("cannot write to standard output: the printed results are incomplete");
        return ExitFailure;
    }
    if (!int_err_files.empty())
        return ExitModified;
    if (!not_exists_files.empty() || !err_files.empty())
        return ExitIncomplete;
    return ExitIntact;
}

} // namespace

int runCheck(const CheckOptions &options)
{
    const int status = checkChain(options);
    // No worker runs any more: the records can go before the program does.
    resetAll();
    return status;
}
