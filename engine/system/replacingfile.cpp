#include "engine/system/replacingfile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

// Keeps the temporary name within NAME_MAX for any target name.
constexpr size_t maxBaseInName = 200;

// Linux's limit of links followed while resolving one path.
constexpr int maxLinks = 40;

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

// The file that path names once the links at its end are followed, as open() finds
// it; a link's relative target counts from the link's directory.
std::string linkedFile(const std::string &path)
{
    std::string file = path;
    for (int links = 0; links < maxLinks; ++links) {
        char text[PATH_MAX];
        const ssize_t length = readlink(file.c_str(), text, sizeof text);
        if (length <= 0 || size_t(length) == sizeof text)
            break;
        const std::string target(text, size_t(length));
        const size_t slash = file.rfind('/');
        file = target[0] == '/' || slash == std::string::npos ? target : file.substr(0, slash + 1) + target;
    }
    return file;
}

bool hasAccessAcl(int fd)
{
    return fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0;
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

// Gives the new file the owner and group of the one it replaces, if this process may.
bool keepOwner(int fd, const struct stat &created, const struct stat &previous)
{
    if (created.st_uid == previous.st_uid && created.st_gid == previous.st_gid)
        return true;
    return fchown(fd, previous.st_uid, previous.st_gid) == 0;
}

sigset_t sigpipeOnly()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

} // namespace

ReplacingFile::ReplacingFile(const CancelFlag *cancel)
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

ReplacingFile::~ReplacingFile()
{
    discard();
}

bool ReplacingFile::open(const char *path)
{
    if (!path || !*path) {
        fail(ENOENT);
        return false;
    }
    target = path;
    if (target.back() == '/') {
        // Names a directory: fopen("w") fails, and so does this open, for its reason.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd >= 0)
            ::close(fd);
        fail(fd >= 0 ? EISDIR : errno);
        return false;
    }
    struct stat seen;
    if (stat(target.c_str(), &seen) == 0)
        return openExisting();
    if (errno == ENOENT)
        return openNew();
    fail(errno);
    return false;
}

bool ReplacingFile::openNew()
{
    replaced = linkedFile(target);
    if (replaced.back() == '/') {
        fail(EISDIR);
        return false;
    }
    const int fd = createReplacement(nullptr);
    if (fd < 0) {
        fail(errno);
        return false;
    }
    return attachStream(fd);
}

bool ReplacingFile::openExisting()
{
    // Opened as fopen("w") opens it, so the kernel alone decides whether this process
    // may write it; but not truncated yet, and without waiting for a FIFO's reader (no
    // reader: ENXIO).
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        fail(errno);
        return false;
    }
    struct stat opened;
    const int flags = fstat(fd, &opened) == 0 ? fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        fail(errno);
        ::close(fd);
        return false;
    }
    if (S_ISREG(opened.st_mode) && opened.st_nlink == 1 && !hasAccessAcl(fd)) {
        replaced = linkedFile(target);
        struct stat there;
        if (lstat(replaced.c_str(), &there) == 0 && there.st_dev == opened.st_dev
            && there.st_ino == opened.st_ino) {
            const int replacement = createReplacement(&opened);
            if (replacement >= 0) {
                ::close(fd);
                return attachStream(replacement);
            }
        }
        replaced.clear();
    }
    return writeInPlace(fd, opened);
}

int ReplacingFile::createReplacement(const struct stat *previous)
{
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryNameFor(replaced);
        // A new report: 0666 lets the umask and a default ACL of the directory decide, as
        // for any new file. A replaced one: private until it has the old one's mode.
        fd = ::open(
            temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, previous ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        temporary.clear();
        return -1;
    }
    struct stat created;
    bool ready = fstat(fd, &created) == 0;
    // A replacement that cannot be what the old report was (mode, owner and group; an
    // access ACL, which a default ACL of the directory would give it) is no replacement.
    if (ready && previous) {
        ready = keepOwner(fd, created, *previous) && fchmod(fd, previous->st_mode & 0777) == 0;
        if (ready && hasAccessAcl(fd)) {
            ready = false;
            errno = EPERM;
        }
    }
    if (!ready) {
        const int error = errno;
        ::close(fd);
        unlink(temporary.c_str());
        temporary.clear();
        errno = error;
        return -1;
    }
    writtenDevice = created.st_dev;
    writtenInode = created.st_ino;
    return fd;
}

bool ReplacingFile::writeInPlace(int fd, const struct stat &opened)
{
    if (S_ISREG(opened.st_mode) && ftruncate(fd, 0) != 0) {
        fail(errno);
        ::close(fd);
        return false;
    }
    if (S_ISFIFO(opened.st_mode))
        holdBackSigpipe();
    writtenDevice = opened.st_dev;
    writtenInode = opened.st_ino;
    return attachStream(fd);
}

bool ReplacingFile::attachStream(int fd)
{
    stream = fdopen(fd, "w");
    if (stream) {
        wakeable.attach(fd);
        return true;
    }
    fail(errno);
    ::close(fd);
    discard();
    return false;
}

bool ReplacingFile::next()
{
    if (failure || cancelled)
        return false;
    if (isCancelled(cancel)) {
        cancelled = true;
        return false;
    }
    return true;
}

void ReplacingFile::write(const char *bytes, size_t size)
{
    if (!stream || failure || cancelled)
        return;
    errno = 0;
    if (fwrite(bytes, 1, size, stream) != size)
        fail(errno);
}

void ReplacingFile::print(const char *format, ...)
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

void ReplacingFile::writePart(int (*part)(FILE *))
{
    if (!stream || failure || cancelled)
        return;
    errno = 0;
    if (part(stream) < 0)
        fail(errno);
}

int ReplacingFile::finish()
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
        if (wakeable.detach())
            cancelled = true;
        if (fclose(closing) != 0)
            fail(errno);
        if (!failure && !cancelled && !temporary.empty())
            commitReplacement();
    }
    discard();
    if (cancelled) {
        errno = ECANCELED;
        return ReportCancelled;
    }
    if (failure) {
        errno = failure;
        return ReportFailed;
    }
    return ReportWritten;
}

void ReplacingFile::commitReplacement()
{
    const auto isWritten
        = [this](const struct stat &st) { return st.st_dev == writtenDevice && st.st_ino == writtenInode; };
    // Whoever can write the directory can put another file at the temporary name; that
    // one is neither installed nor removed.
    struct stat st;
    if (lstat(temporary.c_str(), &st) != 0 || !isWritten(st)) {
        temporary.clear();
        fail(ESTALE);
        return;
    }
    if (rename(temporary.c_str(), replaced.c_str()) != 0) {
        fail(errno);
        return;
    }
    temporary.clear();
    if (stat(target.c_str(), &st) != 0 || !isWritten(st)) {
        fail(ESTALE);
        return;
    }
    if (int error = syncDirectory(directoryOf(replaced)))
        fail(error);
}

void ReplacingFile::holdBackSigpipe()
{
    // Writing into a FIFO whose reader has gone raises SIGPIPE in the writing thread;
    // held back, the write fails with EPIPE instead and the signal is taken back below.
    const sigset_t pipeOnly = sigpipeOnly();
    sigset_t pending;
    sigpipeWasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    sigpipeHeld = pthread_sigmask(SIG_BLOCK, &pipeOnly, &maskBefore) == 0;
}

void ReplacingFile::releaseSigpipe()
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

void ReplacingFile::fail(int error)
{
    if (isCancelled(cancel)) {
        cancelled = true; // a write woken or diverted by the cancel
        return;
    }
    if (!failure)
        failure = error ? error : EIO;
}

void ReplacingFile::discard()
{
    int saved = errno;
    if (stream) {
        wakeable.detach();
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
