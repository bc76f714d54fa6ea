#pragma once

// A real regular file whose read() blocks: the kernel's trace pipe, while it
// holds no events. It passes the regular-file test as such kernel interfaces
// do. Only one process may read it at a time (a second open gets EBUSY), so the
// tests that use it hold the CTest resource lock "trace_pipe" and, against
// other test runs on the machine, a TracePipeLock. Where tracefs is not
// mounted, a test run as root mounts it in a mount namespace of its own
// (enterPrivateTracefs, KAVU_TRACEFS_TEST_MAIN), never in the machine's.

#include <QByteArray>
#include <QtTest>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport
{

constexpr const char tracePipePath[] = "/sys/kernel/tracing/trace_pipe";

// Why the trace pipe cannot be had here, or empty.
inline QByteArray &tracefsProblem()
{
    static QByteArray problem;
    return problem;
}

// Makes the trace pipe available where tracefs is not mounted: as root, this
// process (and the children it starts) gets a mount namespace of its own in
// which tracefs is mounted; the machine's mounts are not changed. A process
// with threads cannot enter a namespace of its own: call it first in main().
inline void enterPrivateTracefs()
{
    QByteArray &problem = tracefsProblem();
    const auto failed
        = [&](const char *what) { problem = QByteArray(what) + ": " + QByteArray(strerror(errno)); };
    if (access(tracePipePath, F_OK) == 0)
        return;
    if (geteuid() != 0)
        problem = "the trace pipe needs root and tracefs, and this test is not run by root";
    else if (unshare(CLONE_NEWNS) != 0)
        failed("the kernel gives no mount namespace of the test's own: unshare(CLONE_NEWNS)");
    else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        failed("the mounts cannot be made private to the test");
    else if (mount("nodev", "/sys/kernel/tracing", "tracefs", 0, nullptr) != 0)
        failed("the kernel has no tracefs to mount");
}

constexpr const char *tracePipePaths[] = { tracePipePath, "/sys/kernel/debug/tracing/trace_pipe" };

// Why this process cannot read a trace pipe at all, or empty. Asked before
// waiting for the machine-wide lock, which a test that cannot use the pipe
// does not wait for.
inline QByteArray tracePipeUnreadable()
{
    if (!tracefsProblem().isEmpty())
        return tracefsProblem();
    for (const char *path : tracePipePaths) {
        struct stat st;
        if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, R_OK) == 0)
            return QByteArray();
    }
    if (access(tracePipePath, F_OK) == 0 || errno == EACCES)
        return "the trace pipe cannot be read by this process (it needs root)";
    return "tracefs is not mounted (the test's main() did not call enterPrivateTracefs)";
}

// The main() of a test whose blocking file is the trace pipe.
#define KAVU_TRACEFS_TEST_MAIN(TestObject, Application)                                                      \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        testsupport::enterPrivateTracefs();                                                                  \
        Application app(argc, argv);                                                                         \
        TestObject test;                                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&test, argc, argv);                                                              \
    }

// Held by one process of the machine at a time: a socket bound to a name in
// the abstract namespace, which touches no file. Waits for it up to a minute,
// unless this process cannot read the trace pipe anyway; a test that did not
// get it skips.
class TracePipeLock
{
public:
    TracePipeLock()
    {
        if (!tracePipeUnreadable().isEmpty())
            return;
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        static const char name[] = "kavu-integrity-tests-trace-pipe";
        memcpy(address.sun_path + 1, name, sizeof name - 1);
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + sizeof name - 1);
        for (int tries = 0; tries < 600; ++tries) {
            fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0)
                return;
            if (fd >= 0)
                close(fd);
            fd = -1;
            usleep(100000);
        }
    }
    ~TracePipeLock()
    {
        if (fd >= 0)
            close(fd);
    }
    // False when another test process held it for all of the minute, or when
    // it was not waited for.
    bool held() const { return fd >= 0; }
    TracePipeLock(const TracePipeLock &) = delete;
    TracePipeLock &operator=(const TracePipeLock &) = delete;

private:
    int fd = -1;
};

// The path of such a file, or empty (with the reason in *why) when this
// machine has none that this process can read or lock did not get the pipe.
inline QByteArray blockingRegularFile(const TracePipeLock &lock, QByteArray *why)
{
    *why = tracePipeUnreadable();
    if (!why->isEmpty())
        return QByteArray();
    if (!lock.held()) {
        *why = "another test process held the trace pipe for a minute";
        return QByteArray();
    }
    for (const char *path : tracePipePaths) {
        struct stat st;
        if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        pollfd ready = { fd, POLLIN, 0 };
        const int events = poll(&ready, 1, 0);
        close(fd);
        if (events == 0) // nothing to read: a read would wait
            return QByteArray(path);
    }
    *why = "the trace pipe holds events or cannot be opened: its read would not block";
    return QByteArray();
}

// True while process pid holds path open.
inline bool holdsOpen(pid_t pid, const QByteArray &path)
{
    const QByteArray fdDir = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *dir = opendir(fdDir.constData());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent *entry = readdir(dir)) {
        char target[4096];
        const ssize_t n = readlinkat(dirfd(dir), entry->d_name, target, sizeof target);
        if (n > 0 && QByteArray(target, int(n)) == path)
            found = true;
    }
    closedir(dir);
    return found;
}

} // namespace testsupport
