/*
 * Makes a checksum list: collects the files under the operands, sorts them, hashes them on several
 * threads and writes the list to standard output or to a file, there with a detached signature if
 * a key is given. runGenerate drives the steps; hashAll hands out the paths by a shared counter
 * and puts each result in the slot of its path, so the list keeps the sorted order whichever
 * thread finishes first. A file that cannot be listed or read is told and counted, and the run
 * goes on to end as incomplete. An interrupt or a failed write ends it at once.
 */
#include "cli/generatecommand.h"

#include "cli/cliexit.h"
#include "cli/commandoptions.h"
#include "cli/filemode.h"
#include "cli/interrupt.h"
#include "cli/listedmodes.h"
#include "cli/messages.h"
#include "cli/progressline.h"
#include "cli/standardoutput.h"
#include "cli/treewalk.h"
#include "engine/filehash.h"
#include "engine/list/defaultfilters.h"
#include "engine/list/listline.h"
#include "engine/list/pathfilter.h"
#include "engine/run/checksum.h"
#include "engine/run/workerthreads.h"
#include "engine/system/cpucount.h"
#include "engine/system/replacingfile.h"
#include "engine/system/standardstreams.h"
#include "signing/cmssigning.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

// One slot for each path, filled by the one worker that drew its index, so the workers need no
// lock.
struct Digest {
    char hex[checksumDigits + 1];
    int error; // 0 when hex holds the checksum
};

// A checksum list line holds the path as the loader reads it back: no line
// break inside and no white space at its ends.
bool representable(const QByteArray &path)
{
    if (path.contains('\n'))
        return false;
    // Asks the loader's own parser instead of repeating its rules: the path is put behind a
    // placeholder sum and must come back unchanged.
    const QByteArray line = QByteArray(checksumDigits, '0') + ' ' + path;
    std::string_view sum, parsed;
    return parseListLine(std::string_view(line.constData(), size_t(line.size())), &sum, &parsed)
        && parsed == std::string_view(path.constData(), size_t(path.size()));
}

// The PATH that names standard input, as for other sum tools; a file of that
// name is "./-".
bool isStandardInput(const QByteArray &path)
{
    return path == "-";
}

// The outcome lands in *digest in every case; *bytes grows only by files hashed to the end.
void hashFile(const QByteArray &path, Digest *digest, std::atomic<uint64_t> *bytes, const CancelFlag *cancel)
{
    FileDigest hashed;
    if (!isStandardInput(path))
        hashed = hashRegularFile(path.constData(), cancel);
    else if (standardStreamWasClosed(STDIN_FILENO))
        hashed = FileDigest { HashFailed, EBADF, 0, {} };
    else
        hashed = hashOpenDescriptor(STDIN_FILENO, cancel);
    switch (hashed.outcome) {
    case HashCancelled:
        digest->error = ECANCELED;
        return;
    case HashFailed:
        digest->error = hashed.error;
        return;
    case Hashed:
        memcpy(digest->hex, hashed.hex, checksumDigits);
        digest->hex[checksumDigits] = '\0';
        digest->error = 0;
        // Relaxed order is enough, because the sum only feeds the progress line.
        bytes->fetch_add(uint64_t(hashed.size), std::memory_order_relaxed);
        return;
    }
}

// Hashes every path with the given number of threads; false when interrupted.
bool hashAll(const std::vector<QByteArray> &paths, std::vector<Digest> *digests, int jobs)
{
    // Filled with ECANCELED beforehand, so that a path no worker got to cannot pass for hashed,
    // which an error of 0 would mean.
    digests->assign(paths.size(), Digest { {}, ECANCELED });
    std::atomic<size_t> next { 0 };
    std::atomic<size_t> done { 0 };
    std::atomic<uint64_t> bytes { 0 };
    const CancelFlag *cancel = &interruptFlag();
    std::atomic<int> ended { 0 };
    const auto work = [&] {
        for (;;) {
            // Each index goes to one worker only. The counter runs past the end, once for each
            // worker that finds nothing left, hence the test before the index is used.
            const size_t i = next.fetch_add(1);
            if (i >= paths.size() || isCancelled(cancel))
                break;
            hashFile(paths[i], &(*digests)[i], &bytes, cancel);
            done.fetch_add(1);
        }
        // Lets the progress loop below see that the workers are through without joining them.
        ended.fetch_add(1);
    };
    // No more threads than paths, but at least one, also for an empty list. jobs has to be
    // positive, since the cast would make a negative number huge.
    const size_t threadCount = std::min(size_t(jobs), std::max<size_t>(paths.size(), 1));
    WorkerThreads threads;
    // Fewer threads than asked for may start; the progress loop has to wait for this number, or it
    // would never end.
    int started = threads.start(int(threadCount), work);
    if (started == 0) {
        // When this returns, ended is 1 and equals started, so the progress loop is skipped.
        work(); // no thread could be created: hash on this one
        started = 1;
    }

    ProgressLine progress(STDERR_FILENO);
    QElapsedTimer clock;
    clock.start();
    // Runs on the calling thread, and only while progress can be shown; otherwise join() below
    // does the waiting.
    while (progress.enabled() && ended.load() < started && !isCancelled(cancel)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const double seconds = double(clock.elapsed()) / 1000.0;
        const uint64_t hashed = bytes.load();
        QByteArray text = QByteArray::number(qulonglong(done.load())) + '/'
            + QByteArray::number(qulonglong(paths.size())) + " files hashed, " + humanBytes(double(hashed));
        // No rate in the first half second, where the divisor is close to zero and the figure
        // would jump.
        if (seconds > 0.5)
            text += ", " + humanBytes(double(hashed) / seconds) + "/s";
        progress.show(text);
    }
    threads.join(cancel);
    progress.clear();
    // The digests may be read once join() has returned. An interrupt that comes after the last
    // file still counts, and the caller then writes no list.
    return !isCancelled(cancel);
}

// Writes bytes to path as a report is written (ReplacingFile): ExitIntact,
// or the exit status of the failure, which it told.
int writeReplacing(const QByteArray &path, const char *bytes, size_t size, const CancelFlag *cancel)
{
    ReplacingFile file(cancel);
    file.open(path.constData());
    file.write(bytes, size);
    const int written = file.finish();
    // The interrupt is tested before other failures, so that a write cut short by Ctrl-C is not
    // told as a write error.
    if (written == ReportCancelled || interrupted()) {
        complain("interrupted");
        return ExitInterrupted;
    }
    if (written != ReportWritten) {
        complain("cannot write " + quoted(path) + ": " + systemError(errno));
        return ExitFailure;
    }
    return ExitIntact;
}

// A reader that closed the pipe early, such as head, gets no message, but the result is still
// false. SIGPIPE is ignored (installInterruptHandlers), so this arrives as a failed write.
bool writeToStdout(const QByteArray &text)
{
    if (printOut(text))
        return true;
    if (!readerWentAway())
        complain(QByteArray("cannot write the list to standard output: ") + systemError(outputError()));
    return false;
}

} // namespace

int runGenerate(const GenerateOptions &options)
{
    const CancelFlag *cancel = &interruptFlag();
    // Counts what the list leaves out: trouble in the walk, names that do not fit a line and files
    // that could not be read. Above 0, the run ends as ExitIncomplete.
    int problems = 0;
    std::vector<QByteArray> found;
    for (const QByteArray &operand : options.paths) {
        if (isStandardInput(operand)) {
            found.push_back(operand);
            continue;
        }
        if (!collectFiles(operand, &found, &problems, cancel)) {
            complain("interrupted");
            return ExitInterrupted;
        }
    }
    // Compared byte by byte, whatever the locale and the order of the operands. The next step
    // needs it too: unique() only drops neighbours, and operands that overlap, such as "a" and
    // "a/b", find the same file twice.
    std::sort(found.begin(), found.end(), [](const QByteArray &a, const QByteArray &b) {
        return std::string_view(a.constData(), size_t(a.size()))
            < std::string_view(b.constData(), size_t(b.size()));
    });
    found.erase(std::unique(found.begin(), found.end()), found.end());

    std::vector<QByteArray> paths;
    paths.reserve(found.size());
    for (QByteArray &path : found) {
        if (representable(path)) {
            paths.push_back(std::move(path));
        } else {
            complain("cannot list " + quoted(path)
                + ": a checksum list cannot hold a name with a line break or with white space at its ends");
            ++problems;
        }
    }

    std::vector<Digest> digests;
    // Without a positive number of jobs, the processors available set the number of threads.
    if (!hashAll(paths, &digests, options.jobs > 0 ? options.jobs : processorsToRunOn())) {
        complain("interrupted");
        return ExitInterrupted;
    }

    QByteArray list;
    // Only for the warning below: a file that check would ignore is listed all the same.
    const PathFilter builtIn(defaultForceList(), defaultIgnoreList());
    uint64_t listed = 0, droppedByCheck = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (digests[i].error != 0) {
            complain("cannot read " + quoted(paths[i]) + ": " + systemError(digests[i].error));
            ++problems;
            continue;
        }
        ++listed;
        if (builtIn.isIgnored(paths[i].constData()))
            ++droppedByCheck;
        struct stat status;
        // The comment with mode and owner goes in front of the file's line. When stat() fails, the
        // line is written without one, since the checksum itself is good.
        if (options.withModes && !isStandardInput(paths[i]) && stat(paths[i].constData(), &status) == 0)
            list += modeComment(status.st_mode, ownerText(status.st_uid, status.st_gid), paths[i]);
        list += QByteArray::fromRawData(digests[i].hex, checksumDigits);
        list += ' ';
        list += paths[i];
        list += '\n';
    }

    if (droppedByCheck > 0)
        complain(QByteArray::number(qulonglong(droppedByCheck)) + " of the "
            + QByteArray::number(qulonglong(listed))
            + " listed files would be dropped by check's built-in ignore list; check them with check "
              "--no-filters");

    if (options.output.isNull() || options.output == "-") {
        if (!writeToStdout(list))
            return ExitFailure;
    } else {
        // Signed before anything is written: a key that does not sign leaves
        // the list and its signature as they were.
        std::string signature;
        if (!options.signKey.isNull()) {
            const QByteArray failure = signCmsDetached(
                list.constData(), size_t(list.size()), options.signKey, options.signCertificate, &signature);
            if (!failure.isEmpty()) {
                complain("cannot sign the list: " + failure);
                return ExitFailure;
            }
        }
        // The list goes first; if it cannot be written, the signature file is not touched.
        const int written = writeReplacing(options.output, list.constData(), size_t(list.size()), cancel);
        if (written != ExitIntact)
            return written;
        if (!options.signKey.isNull()) {
            const int signedList
                = writeReplacing(options.output + ".p7s", signature.data(), signature.size(), cancel);
            if (signedList != ExitIntact)
                return signedList;
        }
    }
    return problems > 0 ? ExitIncomplete : ExitIntact;
}
