#pragma once

// Shared by the command-line tests: the program run as a real child process
// with byte arguments, its output collected (optionally with standard error on
// a pseudo terminal), a hook to act while it runs (to send it a signal), and
// small helpers for trees and checksum lists. The fixture files and digests of
// the tests (tests/support) come with it.

#include "support/filedigest.h"
#include "support/fixturefiles.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <map>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

struct CliRun {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1; // -1 when killed by a signal
    int signal = 0;
    QByteArray out;
    QByteArray err;
};

struct CliLaunch {
    std::vector<QByteArray> prefix; // a program (full path) and its arguments that run the CLI
    std::vector<QByteArray> args; // after the program's name
    std::map<QByteArray, QByteArray> env; // set in addition to this process's environment
    bool stderrOnTerminal = false;
    QByteArray stdoutPath; // standard output goes to this file instead of being collected
    int timeoutMs = 60000;
    // Called after every read with the child's pid and what it wrote so far.
    std::function<void(pid_t, const CliRun &)> whileRunning;
};

inline QByteArray cliPath()
{
    return QByteArray(CLI_PATH);
}

// The environment every test run gets: English messages, UTF-8 paths.
inline std::vector<QByteArray> childEnvironment(const std::map<QByteArray, QByteArray> &extra)
{
    std::map<QByteArray, QByteArray> all;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        const int equals = text.indexOf('=');
        if (equals > 0)
            all[text.left(equals)] = text.mid(equals + 1);
    }
    all.erase("LANGUAGE");
    all["LC_ALL"] = "C.UTF-8";
    for (const auto &pair : extra)
        all[pair.first] = pair.second;
    std::vector<QByteArray> list;
    for (const auto &pair : all)
        list.push_back(pair.first + '=' + pair.second);
    return list;
}

inline CliRun runCli(const CliLaunch &launch)
{
    CliRun run;
    int outPipe[2], errPipe[2] = { -1, -1 }, master = -1, slave = -1;
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return run;
    if (launch.stderrOnTerminal) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return run;
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
    } else if (pipe2(errPipe, O_CLOEXEC) != 0) {
        return run;
    }
    const int errWrite = launch.stderrOnTerminal ? slave : errPipe[1];
    const int errRead = launch.stderrOnTerminal ? master : errPipe[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (launch.stdoutPath.isEmpty())
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, launch.stdoutPath.constData(), O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errWrite, 2);
    // The child starts with default signal handling, whatever the test runner has.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigfillset(&defaults);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<QByteArray> argStore = launch.prefix;
    argStore.push_back(cliPath());
    argStore.insert(argStore.end(), launch.args.begin(), launch.args.end());
    std::vector<char *> argv;
    for (QByteArray &arg : argStore)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore = childEnvironment(launch.env);
    std::vector<char *> envp;
    for (QByteArray &entry : envStore)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(outPipe[1]);
    close(errWrite);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errRead);
        return run;
    }
    run.started = true;

    QElapsedTimer clock;
    clock.start();
    bool outOpen = launch.stdoutPath.isEmpty(), errOpen = true;
    while (outOpen || errOpen) {
        const qint64 left = launch.timeoutMs - clock.elapsed();
        if (left <= 0) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[2] = { { outOpen ? outPipe[0] : -1, POLLIN, 0 }, { errOpen ? errRead : -1, POLLIN, 0 } };
        if (poll(fds, 2, int(left < 100 ? left : 100)) < 0 && errno != EINTR)
            break;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? run.out : run.err).append(buffer, int(n));
            else if (n == 0 || errno != EINTR)
                (i == 0 ? outOpen : errOpen) = false; // a pty reports EIO once the child is gone
        }
        if (launch.whileRunning)
            launch.whileRunning(pid, run);
    }
    close(outPipe[0]);
    close(errRead);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

inline CliRun runCli(const std::vector<QByteArray> &args, const std::map<QByteArray, QByteArray> &env = {})
{
    CliLaunch launch;
    launch.args = args;
    launch.env = env;
    return runCli(launch);
}

// What a failing run said, for the messages of failed comparisons.
inline QByteArray describe(const CliRun &run)
{
    return "exit " + QByteArray::number(run.exitCode) + " signal " + QByteArray::number(run.signal)
        + (run.timedOut ? " TIMED OUT" : "") + "\n--- stdout:\n" + run.out + "--- stderr:\n" + run.err;
}

// Removes a tree by its bytes: Qt's own removal cannot name every file.
inline void removeTree(const QByteArray &path)
{
    nftw(
        path.constData(), [](const char *entry, const struct stat *, int, FTW *) { return ::remove(entry); },
        16, FTW_DEPTH | FTW_PHYS);
}

// A temporary directory that goes with whatever names it holds.
class ByteTemporaryDir : public QTemporaryDir
{
public:
    using QTemporaryDir::QTemporaryDir;
    ~ByteTemporaryDir()
    {
        if (isValid())
            removeTree(QFile::encodeName(path()));
    }
};

// Writes the window's saved settings into a settings directory, as the window
// would store them.
inline void saveWindowSettings(const QString &configHome, const QVariantMap &values)
{
    QSettings settings(configHome + QStringLiteral("/Kavu/kavu-integrity-check.conf"), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("MainWindow"));
    for (auto it = values.begin(); it != values.end(); ++it)
        settings.setValue(it.key(), it.value());
    settings.endGroup();
    settings.sync();
}

// The summary line of a check.
inline QByteArray summary(int files, int intact, int modified, int notFound, int errors)
{
    return "checked " + QByteArray::number(files) + " files: " + QByteArray::number(intact) + " intact, "
        + QByteArray::number(modified) + " modified, " + QByteArray::number(notFound) + " not found, "
        + QByteArray::number(errors) + " errors\n";
}
