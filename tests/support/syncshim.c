// Preloaded (LD_PRELOAD) into a program that a test runs as a child process:
// writes a line for each of its fsync, fdatasync, rename and linkat calls into the
// file that KAVU_SYNC_LOG names, and makes fsync and fdatasync fail with EIO
// on the descriptors of files whose name contains the text of KAVU_SYNC_FAIL.
//
// A line is the call, its paths (a descriptor's as /proc/self/fd shows it; a
// name relative to a directory's descriptor joined to that directory's) and
// its outcome ("0" or the errno), separated by tabs:
//   fsync	/tmp/x/#1234 (deleted)	0
//   linkat	/tmp/x/#1234 (deleted)	/tmp/x/r.txt	0
//   renameat	/tmp/x/.kavu-AbCdEfGh	/tmp/x/r.txt	0
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char *logPath;
static const char *failing;

__attribute__((constructor)) static void readSettings(void)
{
    logPath = getenv("KAVU_SYNC_LOG");
    failing = getenv("KAVU_SYNC_FAIL");
    if (failing && !*failing)
        failing = NULL;
}

static void *next(const char *name)
{
    return dlsym(RTLD_NEXT, name);
}

static void nameOf(int fd, char *name, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, name, size - 1);
    name[length < 0 ? 0 : length] = '\0';
}

// name as seen from the directory dir (AT_FDCWD: the working directory).
static void pathAt(int dir, const char *name, char *path, size_t size)
{
    if (name[0] == '/' || dir == AT_FDCWD) {
        snprintf(path, size, "%s", name);
        return;
    }
    char directory[PATH_MAX];
    nameOf(dir, directory, sizeof directory);
    if (snprintf(path, size, "%s/%s", directory, name) >= (int)size)
        path[0] = '\0';
}

// One write with O_APPEND, so that the lines of several threads do not mix.
static void logCall(const char *call, const char *first, const char *second, int outcome)
{
    if (!logPath)
        return;
    char line[3 * PATH_MAX];
    const int length = second ? snprintf(line, sizeof line, "%s\t%s\t%s\t%d\n", call, first, second, outcome)
                              : snprintf(line, sizeof line, "%s\t%s\t%d\n", call, first, outcome);
    const int fd = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (length > 0 && (size_t)length < sizeof line)
        (void)!write(fd, line, (size_t)length);
    close(fd);
}

static int syncCall(const char *call, int fd)
{
    const int saved = errno;
    char name[PATH_MAX];
    nameOf(fd, name, sizeof name);
    int result;
    if (failing && strstr(name, failing)) {
        result = -1;
        errno = EIO;
    } else {
        int (*real)(int) = (int (*)(int))next(call);
        errno = saved;
        result = real ? real(fd) : (errno = ENOSYS, -1);
    }
    const int error = result == 0 ? 0 : errno;
    logCall(call, name, NULL, error);
    errno = result == 0 ? saved : error;
    return result;
}

int fsync(int fd)
{
    return syncCall("fsync", fd);
}

int fdatasync(int fd)
{
    return syncCall("fdatasync", fd);
}

int rename(const char *from, const char *to)
{
    int (*real)(const char *, const char *) = (int (*)(const char *, const char *))next("rename");
    const int result = real ? real(from, to) : (errno = ENOSYS, -1);
    const int error = errno;
    logCall("rename", from, to, result == 0 ? 0 : error);
    errno = error;
    return result;
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    int (*real)(int, const char *, int, const char *)
        = (int (*)(int, const char *, int, const char *))next("renameat");
    const int result = real ? real(fromDir, from, toDir, to) : (errno = ENOSYS, -1);
    const int error = errno;
    char fromPath[PATH_MAX], toPath[PATH_MAX];
    pathAt(fromDir, from, fromPath, sizeof fromPath);
    pathAt(toDir, to, toPath, sizeof toPath);
    logCall("renameat", fromPath, toPath, result == 0 ? 0 : error);
    errno = error;
    return result;
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    int (*real)(int, const char *, int, const char *, unsigned int)
        = (int (*)(int, const char *, int, const char *, unsigned int))next("renameat2");
    const int result = real ? real(fromDir, from, toDir, to, flags) : (errno = ENOSYS, -1);
    const int error = errno;
    char fromPath[PATH_MAX], toPath[PATH_MAX];
    pathAt(fromDir, from, fromPath, sizeof fromPath);
    pathAt(toDir, to, toPath, sizeof toPath);
    logCall("renameat2", fromPath, toPath, result == 0 ? 0 : error);
    errno = error;
    return result;
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    int (*real)(int, const char *, int, const char *, int)
        = (int (*)(int, const char *, int, const char *, int))next("linkat");
    char fromPath[PATH_MAX], toPath[PATH_MAX];
    if ((flags & AT_EMPTY_PATH) && !*from)
        nameOf(fromDir, fromPath, sizeof fromPath);
    else
        pathAt(fromDir, from, fromPath, sizeof fromPath);
    if (!strncmp(fromPath, "/proc/self/fd/", 14))
        nameOf(atoi(fromPath + 14), fromPath, sizeof fromPath);
    const int result = real ? real(fromDir, from, toDir, to, flags) : (errno = ENOSYS, -1);
    const int error = errno;
    pathAt(toDir, to, toPath, sizeof toPath);
    logCall("linkat", fromPath, toPath, result == 0 ? 0 : error);
    errno = error;
    return result;
}
