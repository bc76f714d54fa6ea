#include "reports/reportfile.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

namespace
{

// Keeps the temporary name within NAME_MAX for any target name.
constexpr size_t maxBaseInName = 200;

// Rounds of looking at the target and opening it before a target that keeps changing
// under the writer counts as a failure.
constexpr int maxOpenRounds = 8;

std::string randomSuffix()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<unsigned> counter { 0 };
    unsigned char bytes[8] = {};
    // Should the entropy pool not be ready, the counter still varies the name; O_EXCL
    // keeps it unique either way.
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes))
        bytes[0] ^= (unsigned char)counter.fetch_add(1);
    std::string suffix;
    for (unsigned char byte : bytes)
        suffix += alphabet[byte % (sizeof alphabet - 1)];
    return suffix;
}

// "dir/.name.XXXXXXXX" next to "dir/name"; a relative target gives a relative name.
std::string temporaryNameFor(const std::string &target)
{
    size_t slash = target.rfind('/');
    size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, baseStart) + "." + target.substr(baseStart, maxBaseInName) + "." + randomSuffix();
}

// "dir" of "dir/name", "/" of "/name", "." of "name".
std::string directoryOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// 0, or the errno of a directory sync that failed. A directory that cannot be opened
// for reading cannot be synced and is left to the file system's own schedule.
int syncDirectory(const std::string &dir)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int error = fsync(fd) != 0 && errno != EINVAL ? errno : 0;
    ::close(fd);
    return error;
}

// Gives the new file the owner and group of the one it replaces. Only root may give a
// file away: anyone else keeps at least the group where they belong to it.
bool keepOwner(int fd, const struct stat &created, const struct stat &previous)
{
    if (created.st_uid == previous.st_uid && created.st_gid == previous.st_gid)
        return true;
    if (fchown(fd, previous.st_uid, previous.st_gid) == 0)
        return true;
    if (errno != EPERM || geteuid() == 0)
        return false;
    return fchown(fd, uid_t(-1), previous.st_gid) == 0 || errno == EPERM;
}

sigset_t sigpipeOnly()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

} // namespace

ReportFile::ReportFile(const CancelFlag *cancel)
    : cancel(cancel)
    , wakeable(cancel)
    , stream(nullptr)
    , writtenDevice(0)
    , writtenInode(0)
    , failure(0)
    , cancelled(false)
    , sigpipeHeld(false)
    , sigpipeWasPending(false)
{
    sigemptyset(&maskBefore);
}

ReportFile::~ReportFile()
{
    discard();
}

bool ReportFile::open(const char *path)
{
    if (!path || !*path) {
        fail(ENOENT);
        return false;
    }
    target = path;
    if (target.back() == '/') {
        fail(EISDIR);
        return false;
    }
    for (int round = 0; round < maxOpenRounds; ++round) {
        struct stat seen;
        Opened opened;
        if (lstat(target.c_str(), &seen) != 0) {
            if (errno != ENOENT) {
                fail(errno);
                return false;
            }
            opened = openReplacement(nullptr);
        } else if (S_ISLNK(seen.st_mode)) {
            opened = openReplacement(nullptr);
        } else if (S_ISREG(seen.st_mode) && seen.st_nlink == 1) {
            opened = openReplacement(&seen);
        } else if (S_ISDIR(seen.st_mode)) {
            fail(EISDIR);
            return false;
        } else {
            opened = openInPlace(seen);
        }
        if (opened != Opened::Again)
            return opened == Opened::Yes;
    }
    fail(EAGAIN);
    return false;
}

ReportFile::Opened ReportFile::openReplacement(const struct stat *previous)
{
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryNameFor(target);
        // A new report: 0666 lets the umask and a default ACL of the directory decide, as
        // for any new file. A replaced one: private until it has the old one's mode.
        fd = ::open(
            temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, previous ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        fail(errno);
        temporary.clear();
        return Opened::No;
    }
    struct stat created;
    bool ready = fstat(fd, &created) == 0;
    if (ready && previous)
        ready = keepOwner(fd, created, *previous) && fchmod(fd, previous->st_mode & 0777) == 0;
    if (!ready) {
        fail(errno);
        ::close(fd);
        discard();
        return Opened::No;
    }
    writtenDevice = created.st_dev;
    writtenInode = created.st_ino;
    return attachStream(fd) ? Opened::Yes : Opened::No;
}

ReportFile::Opened ReportFile::openInPlace(const struct stat &seen)
{
    const bool fifo = S_ISFIFO(seen.st_mode);
    int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | (fifo ? O_NONBLOCK : 0));
    if (fd < 0) {
        // Gone, or a link now: look again.
        if (errno == ENOENT || errno == ELOOP)
            return Opened::Again;
        fail(errno);
        return Opened::No;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0) {
        fail(errno);
        ::close(fd);
        return Opened::No;
    }
    if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
        ::close(fd);
        return Opened::Again;
    }
    bool ready = true;
    if (fifo) {
        // Opened without waiting for a reader; written like any pipe from now on.
        int flags = fcntl(fd, F_GETFL);
        ready = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
        holdBackSigpipe();
    } else if (S_ISREG(opened.st_mode)) {
        ready = ftruncate(fd, 0) == 0;
    }
    if (!ready) {
        fail(errno);
        ::close(fd);
        discard();
        return Opened::No;
    }
    writtenDevice = opened.st_dev;
    writtenInode = opened.st_ino;
    return attachStream(fd) ? Opened::Yes : Opened::No;
}

bool ReportFile::attachStream(int fd)
{
    stream = fdopen(fd, "w");
    if (stream)
        return true;
    fail(errno);
    ::close(fd);
    discard();
    return false;
}

bool ReportFile::next()
{
    if (failure || cancelled)
        return false;
    if (isCancelled(cancel)) {
        cancelled = true;
        return false;
    }
    return true;
}

void ReportFile::write(const char *bytes, size_t size)
{
    if (!stream || failure || cancelled)
        return;
    errno = 0;
    if (fwrite(bytes, 1, size, stream) != size)
        fail(errno);
}

void ReportFile::print(const char *format, ...)
{
    if (!stream || failure || cancelled)
        return;
    va_list args;
    va_start(args, format);
    errno = 0;
    int written = vfprintf(stream, format, args);
    va_end(args);
    if (written < 0)
        fail(errno);
}

void ReportFile::writePart(int (*part)(FILE *))
{
    if (!stream || failure || cancelled)
        return;
    errno = 0;
    if (part(stream) < 0)
        fail(errno);
}

int ReportFile::finish()
{
    if (stream && !failure && !cancelled && isCancelled(cancel))
        cancelled = true;
    if (stream && !failure && !cancelled) {
        errno = 0;
        if (fflush(stream) != 0 || ferror(stream))
            fail(errno);
        // Devices, FIFOs and file systems without sync support (EINVAL) still hold or
        // pass on the data after close.
        else if (fsync(fileno(stream)) != 0 && errno != EINVAL)
            fail(errno);
        FILE *closing = stream;
        stream = nullptr;
        if (fclose(closing) != 0)
            fail(errno);
        if (!failure && !temporary.empty())
            commitReplacement();
    }
    discard();
    if (cancelled) {
        errno = ECANCELED;
        return -2;
    }
    if (failure) {
        errno = failure;
        return -1;
    }
    return 0;
}

void ReportFile::commitReplacement()
{
    const auto leadsToWritten = [this](const std::string &name) {
        struct stat st;
        return lstat(name.c_str(), &st) == 0 && st.st_dev == writtenDevice && st.st_ino == writtenInode;
    };
    // Whoever can write the directory can put another file at the temporary name; that
    // one is neither installed nor removed.
    if (!leadsToWritten(temporary)) {
        temporary.clear();
        fail(ESTALE);
        return;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        fail(errno);
        return;
    }
    temporary.clear();
    if (!leadsToWritten(target)) {
        fail(ESTALE);
        return;
    }
    if (int error = syncDirectory(directoryOf(target)))
        fail(error);
}

void ReportFile::holdBackSigpipe()
{
    // Writing into a FIFO whose reader has gone raises SIGPIPE in the writing thread;
    // held back, the write fails with EPIPE instead and the signal is taken back below.
    const sigset_t pipeOnly = sigpipeOnly();
    sigset_t pending;
    sigpipeWasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    sigpipeHeld = pthread_sigmask(SIG_BLOCK, &pipeOnly, &maskBefore) == 0;
}

void ReportFile::releaseSigpipe()
{
    if (!sigpipeHeld)
        return;
    const sigset_t pipeOnly = sigpipeOnly();
    sigset_t pending;
    if (!sigpipeWasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        const timespec noWait = { 0, 0 };
        sigtimedwait(&pipeOnly, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
    sigpipeHeld = false;
}

void ReportFile::fail(int error)
{
    if (error == EINTR && isCancelled(cancel)) {
        cancelled = true; // a blocked write woken by the cancel
        return;
    }
    if (!failure)
        failure = error ? error : EIO;
}

void ReportFile::discard()
{
    int saved = errno;
    if (stream) {
        fclose(stream);
        stream = nullptr;
    }
    if (!temporary.empty()) {
        unlink(temporary.c_str());
        temporary.clear();
    }
    releaseSigpipe();
    errno = saved;
}
