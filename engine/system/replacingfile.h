#pragma once

#include "engine/system/cancel.h"
#include "engine/system/threadwake.h"

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// What writing a report ends in: 0 or a negative code, the form the report
// writers declare (and every function here whose failure has kinds).
enum ReportResult { ReportWritten = 0, ReportFailed = -1, ReportCancelled = -2 };

// An output file (a report, a checksum list, a JSON report, a page) being written
// where fopen(target, "w") would write it, and only if this
// process may write there: a link at the target is followed and stays, and a file it
// may not write (or a directory it may not create the file in) is a failure that
// leaves everything as it was. How depends on what is there:
//
// - nothing, or a regular file with one link and no access ACL, in a directory where
//   a new file can be made and given the old one's owner, group and mode: the content
//   goes into a new temporary file beside it, which replaces it by rename() only once
//   it is complete, so a half-written report never shows. The temporary file has the
//   replaced file's permission bits, owner and group before anything is written into
//   it. After the rename the target's name must lead to the file written, else the
//   report failed (someone able to write the directory swapped the file). After a
//   failure or a cancel the temporary file is removed and the report keeps its
//   previous content.
// - any other regular file (several hard links, an access ACL, a directory this
//   process cannot write, an owner or group it cannot give a new file), a character or
//   block device, a FIFO: written into in place (a regular file is truncated first), so
//   the links, the node, its owner and its ACL stay as they are. A FIFO is opened
//   without waiting: no reader is a failure (ENXIO), and a reader that goes away is one
//   too (EPIPE, with SIGPIPE held back). A failure or a cancel leaves what was written
//   so far.
// - a directory: a failure (EISDIR); a socket fails as opening it does (ENXIO).
//
// The first failure (open, write, flush, sync, close, rename) is remembered with its
// errno; every write after it is skipped, so a writer can go on unconditionally and
// ask for the verdict once at the end.
class ReplacingFile
{
public:
    explicit ReplacingFile(const CancelFlag *cancel = nullptr);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // Opens target for writing as described above. False (with error() set) on failure.
    bool open(const char *target);

    // False once writing has failed or was cancelled; checks the cancel flag.
    // Writers call it between records.
    bool next();

    void write(const char *bytes, size_t size);
    template <size_t N> void write(const char (&text)[N]) { write(text, N - 1); }
    void print(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // Runs a part that writes to the stream itself and returns a negative value on failure.
    void writePart(int (*part)(FILE *stream));

    // Completes the report: ReportWritten when it is at the target; ReportFailed with
    // errno set when any step failed; ReportCancelled with errno ECANCELED when
    // cancelled. No temporary file is left in any case.
    int finish();

    int error() const { return failure; }

private:
    bool openNew();
    bool openExisting();
    // A descriptor of a new temporary file beside replaced, made what previous is (null
    // for a new report), or -1 with errno set.
    int createReplacement(const struct stat *previous);
    bool writeInPlace(int fd, const struct stat &opened);
    bool attachStream(int fd);
    void commitReplacement();
    void holdBackSigpipe();
    void releaseSigpipe();
    void fail(int error);
    void discard();

    const CancelFlag *cancel;
    // A write blocked on a FIFO whose reader stalls is woken by a cancel.
    WakeableIo wakeable;
    FILE *stream;
    std::string target;
    std::string replaced; // the file the target's links lead to, when replacing it
    std::string temporary; // empty when writing in place or once renamed
    dev_t writtenDevice;
    ino_t writtenInode;
    int failure;
    bool cancelled;
    bool sigpipeHeld;
    bool sigpipeWasPending;
    sigset_t maskBefore;
};
