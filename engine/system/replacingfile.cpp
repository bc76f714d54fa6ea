#include "engine/system/replacingfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace
{

// Linux's limit of links followed while resolving one path.
constexpr int maxLinks = 40;

// How long a report waits between looks for a FIFO's reader.
constexpr long readerPollNs = 20 * 1000 * 1000;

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

// A short hidden name for a temporary file in the report's directory: short, so
// that it fits wherever the report's own name does.
std::string temporaryName()
{
    return ".kavu-" + randomSuffix();
}

// "dir" of "dir/name", "/" of "/name", "." of "name".
std::string directoryOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isProcDirectory(const std::string &path)
{
    struct statfs fs;
    return statfs(directoryOf(path).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The descriptor of this process that path names (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N), or -1.
int describedDescriptor(const std::string &path)
{
    const std::string ownFds = "/proc/" + std::to_string(getpid()) + "/";
    char resolved[PATH_MAX];
    if (!realpath(directoryOf(path).c_str(), resolved))
        return -1;
    const std::string dir = resolved;
    const std::string base = baseNameOf(path);
    if (base.empty() || base.size() > 9 || base.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    if (dir.compare(0, ownFds.size(), ownFds) != 0)
        return -1;
    const std::string rest = dir.substr(ownFds.size()); // "fd" or "task/TID/fd"
    const bool ownTable = rest == "fd"
        || (rest.compare(0, 5, "task/") == 0 && rest.size() > 8
            && rest.compare(rest.size() - 3, 3, "/fd") == 0 && rest.find('/', 5) == rest.size() - 3);
    if (!ownTable)
        return -1;
    return std::stoi(base);
}

bool hasAccessAcl(int fd)
{
    return fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the file is the root of a mount of its own (a bind-mounted file).
bool isMountRoot(int fd)
{
    struct statx st;
    return statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &st) == 0
        && (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// Whether another descriptor of this process has the file open: its holder
// writes where the file is, not where its name leads after a rename.
bool openElsewhereHere(int fd, const struct stat &file)
{
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return false;
    bool found = false;
    while (const dirent *entry = readdir(fds)) {
        const int other = atoi(entry->d_name);
        struct stat st;
        if (entry->d_name[0] != '.' && other != fd && other != dirfd(fds) && fstat(other, &st) == 0
            && sameFile(st, file))
            found = true;
    }
    closedir(fds);
    return found;
}

// Whether entries of the directory cannot be renamed or removed (chattr +a or +i).
// Unknown counts as cannot.
bool directoryKeepsEntries(int directory)
{
    const int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    int flags = 0;
    const bool known = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    const int error = errno;
    ::close(fd);
    if (!known)
        return !(error == ENOTTY || error == EINVAL || error == EOPNOTSUPP);
    return flags & (FS_APPEND_FL | FS_IMMUTABLE_FL);
}

// 0, or the errno of a directory sync that failed. A directory that cannot be opened
// for reading cannot be synced and is left to the file system's own schedule.
int syncDirectory(int directory)
{
    int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// The names of a file's extended attributes; none where the file system has none.
bool attributeNames(int fd, std::vector<std::string> *names)
{
    names->clear();
    for (;;) {
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        std::vector<char> list(size_t(size) + 1);
        const ssize_t got = flistxattr(fd, list.data(), list.size());
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return false;
        for (ssize_t at = 0; at < got; at += ssize_t(strlen(list.data() + at)) + 1)
            names->push_back(list.data() + at);
        return true;
    }
}

// Writing a file drops its capabilities: the replacement does not get them.
bool isDroppedByWrite(const std::string &name)
{
    return name == "security.capability";
}

// Gives to every extended attribute of from, and no other, as far as this process
// may set them (security labels too); false when one cannot be carried.
bool carryAttributes(int from, int to)
{
    std::vector<std::string> names, present;
    if (!attributeNames(from, &names) || !attributeNames(to, &present))
        return false;
    for (const std::string &name : present) {
        if (std::find(names.begin(), names.end(), name) == names.end() && fremovexattr(to, name.c_str()) != 0)
            return false;
    }
    for (const std::string &name : names) {
        if (isDroppedByWrite(name))
            continue;
        const ssize_t size = fgetxattr(from, name.c_str(), nullptr, 0);
        std::vector<char> value(size_t(std::max<ssize_t>(size, 0)) + 1);
        const ssize_t got = size < 0 ? -1 : fgetxattr(from, name.c_str(), value.data(), value.size());
        if (got < 0 || fsetxattr(to, name.c_str(), value.data(), size_t(got), 0) != 0)
            return false;
    }
    return true;
}

// Copies the whole of from into to from its start, which it truncates first.
bool copyContent(int from, int to)
{
    if (ftruncate(to, 0) != 0 || lseek(to, 0, SEEK_SET) < 0)
        return false;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t got = pread(from, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return false;
            done += put;
        }
        at += got;
    }
}

sigset_t sigpipeOnly()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

} // namespace

// Follows the links at the end of path as open() does, a link's relative target
// counting from the link's directory. Gives the file reached, and tells whether
// the way passed /proc (whose links name open files, not paths) and which of
// this process's descriptors it named, if any.
ReplacingFile::LinkedFile ReplacingFile::followLinks(const std::string &path)
{
    LinkedFile found;
    found.path = path;
    for (int links = 0; links <= maxLinks; ++links) {
        found.throughProc |= isProcDirectory(found.path);
        if (found.descriptor < 0)
            found.descriptor = describedDescriptor(found.path);
        char text[PATH_MAX];
        const ssize_t length = readlink(found.path.c_str(), text, sizeof text);
        if (length <= 0 || size_t(length) == sizeof text)
            break;
        const std::string target(text, size_t(length));
        const size_t slash = found.path.rfind('/');
        found.path = target[0] == '/' || slash == std::string::npos
            ? target
            : found.path.substr(0, slash + 1) + target;
    }
    return found;
}

ReplacingFile::ReplacingFile(const CancelFlag *cancel)
    : cancel(cancel)
    , wakeable(cancel)
    , stream(nullptr)
    , targetFd(-1)
    , replacementFd(-1)
    , directoryFd(-1)
    , unnamed(false)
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
    const LinkedFile linked = followLinks(target);
    if (linked.descriptor >= 0 && openDescribed(linked.descriptor))
        return true;
    struct stat seen;
    if (stat(target.c_str(), &seen) == 0)
        return openExisting(seen, linked);
    if (errno == ENOENT)
        return openNew(linked);
    fail(errno);
    return false;
}

bool ReplacingFile::openDescribed(int described)
{
    // Written through that descriptor, after what it holds: reopened and truncated,
    // the file would lose what its holder wrote, and a socket cannot be reopened.
    const int flags = fcntl(described, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return false;
    const int fd = fcntl(described, F_DUPFD_CLOEXEC, 0);
    struct stat opened;
    if (fd < 0 || fstat(fd, &opened) != 0) {
        fail(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    if (S_ISFIFO(opened.st_mode) || S_ISSOCK(opened.st_mode))
        holdBackSigpipe();
    writtenDevice = opened.st_dev;
    writtenInode = opened.st_ino;
    return attachStream(fd);
}

bool ReplacingFile::openDirectory(const std::string &file)
{
    directoryFd = ::open(directoryOf(file).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    baseName = baseNameOf(file);
    return directoryFd >= 0;
}

bool ReplacingFile::openNew(const LinkedFile &linked)
{
    if (linked.path.back() == '/') {
        fail(EISDIR);
        return false;
    }
    if (!openDirectory(linked.path)) {
        fail(errno);
        return false;
    }
    int fd = createReplacement(nullptr);
    if (fd < 0 && errno == EPERM && replacementFd < 0) {
        // No unnamed file here and a directory whose entries stay: the report is
        // made at its name at once, as fopen makes it.
        fd = openat(directoryFd, baseName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        struct stat created;
        if (fd >= 0 && fstat(fd, &created) == 0) {
            writtenDevice = created.st_dev;
            writtenInode = created.st_ino;
        }
    }
    if (fd < 0) {
        fail(errno);
        return false;
    }
    return attachStream(fd);
}

int ReplacingFile::waitForReader()
{
    // fopen waits in its open for a reader; this wait also ends with a cancel.
    for (;;) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 || errno != ENXIO)
            return fd;
        if (isCancelled(cancel)) {
            errno = ECANCELED;
            return -1;
        }
        const timespec pause = { 0, readerPollNs };
        nanosleep(&pause, nullptr);
    }
}

bool ReplacingFile::openExisting(const struct stat &seen, const LinkedFile &linked)
{
    // Opened as fopen("w") opens it, so the kernel alone decides whether this process
    // may write it; but not truncated yet.
    int fd = S_ISFIFO(seen.st_mode)
        ? waitForReader()
        : ::open(target.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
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
    if (mayReplace(fd, opened, linked)) {
        targetFd = fd;
        const int replacement = createReplacement(&opened);
        if (replacement >= 0)
            return attachStream(replacement);
        targetFd = -1;
    }
    return writeInPlace(fd, opened);
}

bool ReplacingFile::mayReplace(int fd, const struct stat &opened, const LinkedFile &linked)
{
    // Only where nobody can tell the new file from the old one written over.
    if (!S_ISREG(opened.st_mode) || opened.st_nlink != 1 || hasAccessAcl(fd) || linked.throughProc
        || isMountRoot(fd) || openElsewhereHere(fd, opened) || !openDirectory(linked.path))
        return false;
    struct stat there;
    return fstatat(directoryFd, baseName.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(there, opened)
        && !directoryKeepsEntries(directoryFd);
}

int ReplacingFile::createReplacement(const struct stat *previous)
{
    // A new report: 0666 lets the umask and a default ACL of the directory decide, as
    // for any new file. A replaced one: private until it is what the old one was.
    const mode_t mode = previous ? 0600 : 0666;
    // Unnamed until complete, so that nothing is left should this process die.
    int fd = openat(directoryFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    unnamed = fd >= 0;
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return -1;
    if (fd < 0 && directoryKeepsEntries(directoryFd)) {
        errno = EPERM; // a named temporary file could never be removed
        return -1;
    }
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName();
        fd = openat(directoryFd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        temporary.clear();
        return -1;
    }
    struct stat created;
    bool ready = fstat(fd, &created) == 0;
    // A replacement that cannot be what the old report was (the whole mode, owner and
    // group, every extended attribute; no access ACL) is no replacement.
    if (ready && previous) {
        ready = keepOwner(fd, created, *previous) && fchmod(fd, previous->st_mode & 07777) == 0
            && fstat(fd, &created) == 0 && (created.st_mode & 07777) == (previous->st_mode & 07777)
            && carryAttributes(targetFd, fd) && !hasAccessAcl(fd);
        if (!ready)
            errno = EPERM;
    }
    replacementFd = ready ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (replacementFd < 0) {
        const int error = errno;
        ::close(fd);
        if (!temporary.empty())
            unlinkat(directoryFd, temporary.c_str(), 0);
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
        if (!failure && !cancelled && replacementFd >= 0)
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

bool ReplacingFile::nameLeadsTo(const std::string &name, bool written) const
{
    struct stat st, opened;
    if (fstatat(directoryFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (written)
        return st.st_dev == writtenDevice && st.st_ino == writtenInode;
    return fstat(targetFd, &opened) == 0 && sameFile(st, opened);
}

bool ReplacingFile::linkUnnamed(const std::string &name)
{
    if (linkat(replacementFd, "", directoryFd, name.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    // Without the right to link by descriptor, the link in /proc does it.
    const std::string self = "/proc/self/fd/" + std::to_string(replacementFd);
    return linkat(AT_FDCWD, self.c_str(), directoryFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

void ReplacingFile::commitReplacement()
{
    if (targetFd < 0) {
        // A new report: it appears at its name complete, or not at all.
        const bool linked = unnamed
            ? linkUnnamed(baseName)
            : renameat(directoryFd, temporary.c_str(), directoryFd, baseName.c_str()) == 0;
        if (!linked && !(unnamed && errno == EEXIST)) {
            fail(errno);
            return;
        }
        if (!linked) {
            // Another writer made the name meanwhile: this report replaces that
            // file, as the later of two fopen writers would write over it.
            temporary = temporaryName();
            if (!linkUnnamed(temporary)) {
                const int error = errno;
                temporary.clear();
                fail(error);
                return;
            }
            if (renameat(directoryFd, temporary.c_str(), directoryFd, baseName.c_str()) != 0) {
                fail(errno);
                return;
            }
        }
        temporary.clear();
    } else {
        // The report replaces the file fopen would have opened, while its name still
        // leads there and rename may; else that file is written over.
        if (!nameLeadsTo(baseName, false)) {
            copyIntoTarget();
            return;
        }
        if (unnamed) {
            temporary = temporaryName();
            if (!linkUnnamed(temporary)) {
                temporary.clear();
                copyIntoTarget();
                return;
            }
        }
        // Whoever can write the directory can put another file at the temporary name;
        // that one is neither installed nor removed.
        if (!nameLeadsTo(temporary, true)) {
            temporary.clear();
            fail(ESTALE);
            return;
        }
        if (renameat(directoryFd, temporary.c_str(), directoryFd, baseName.c_str()) != 0) {
            unlinkat(directoryFd, temporary.c_str(), 0);
            temporary.clear();
            copyIntoTarget();
            return;
        }
        temporary.clear();
    }
    if (!nameLeadsTo(baseName, true)) {
        fail(ESTALE);
        return;
    }
    if (int error = syncDirectory(directoryFd))
        fail(error);
}

void ReplacingFile::copyIntoTarget()
{
    if (!copyContent(replacementFd, targetFd) || (fsync(targetFd) != 0 && errno != EINVAL))
        fail(errno);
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
        unlinkat(directoryFd, temporary.c_str(), 0);
        temporary.clear();
    }
    for (int *fd : { &replacementFd, &targetFd, &directoryFd }) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    releaseSigpipe();
    errno = saved;
}
