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

// A report being written where, and as, fopen(target, "w") would write it, and only
// if this process may write there: a link at the target is followed and stays, and a
// file it may not write (or a directory it may not create the file in) is a failure
// that leaves everything as it was. How depends on what is there:
//
// - nothing: the content goes into an unnamed file in the directory (O_TMPFILE; a
//   short hidden name where the file system has none), linked at the name only once
//   it is complete, so a half-written report never shows and a killed process leaves
//   nothing.
// - a regular file that nobody could tell from a new one: one link, no access ACL,
//   not the root of a mount, not open on another descriptor of this process, not
//   reached through /proc, in a directory whose entries may be renamed (no chattr
//   +a or +i): the content goes into an unnamed file made what the old one is (owner,
//   group, the whole mode with set-id bits, every extended attribute, security labels
//   too, but file capabilities, which a write drops) before anything is written, and
//   replaces it by rename only once complete. Where any of that cannot be had, the
//   file is written in place. Should the rename be refused at the end, or the name
//   lead elsewhere by then, the complete report is copied into the file opened at
//   the start, as fopen would have written it. After a failure or a cancel the report
//   keeps its previous content.
// - any other regular file, a character or block device: written into in place (a
//   regular file is truncated first), so the links, the node, its owner and its
//   attributes stay as they are. A failure or a cancel leaves what was written so far.
// - a FIFO: waits for a reader as fopen does, until a cancel; written into, and a
//   reader that goes away is a failure (EPIPE, with SIGPIPE held back).
// - a path that names a descriptor of this process open for writing (/dev/stdout,
//   /dev/fd/N, /proc/self/fd/N): written through that descriptor, after what it holds.
// - a directory: a failure (EISDIR); a socket fails as opening it does (ENXIO).
//
// Every name is taken relative to the directory's descriptor, so a report at the
// longest path the system allows can be written.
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
    struct LinkedFile {
        std::string path; // the file reached once the links at the end are followed
        bool throughProc = false; // the way passed /proc, whose links name open files
        int descriptor = -1; // the descriptor of this process the way named, if any
    };
    static LinkedFile followLinks(const std::string &path);
    bool openDescribed(int described);
    bool openDirectory(const std::string &file);
    bool openNew(const LinkedFile &linked);
    bool openExisting(const struct stat &seen, const LinkedFile &linked);
    int waitForReader();
    bool mayReplace(int fd, const struct stat &opened, const LinkedFile &linked);
    // A descriptor of a new file in directoryFd, made what previous is (null for a new
    // report), or -1 with errno set.
    int createReplacement(const struct stat *previous);
    bool writeInPlace(int fd, const struct stat &opened);
    bool attachStream(int fd);
    bool nameLeadsTo(const std::string &name, bool written) const;
    bool linkUnnamed(const std::string &name);
    void commitReplacement();
    void copyIntoTarget();
    void holdBackSigpipe();
    void releaseSigpipe();
    void fail(int error);
    void discard();

    const CancelFlag *cancel;
    // A write blocked on a FIFO whose reader stalls is woken by a cancel.
    WakeableIo wakeable;
    FILE *stream;
    std::string target;
    int targetFd; // the file replaced, kept open until the replacement is in place
    int replacementFd; // the new file, when one is written
    int directoryFd; // where the new file goes (O_PATH)
    std::string baseName; // the report's name in that directory
    std::string temporary; // a temporary name in it while one exists
    bool unnamed; // the new file is unnamed (O_TMPFILE)
    dev_t writtenDevice;
    ino_t writtenInode;
    int failure;
    bool cancelled;
    bool sigpipeHeld;
    bool sigpipeWasPending;
    sigset_t maskBefore;
};
