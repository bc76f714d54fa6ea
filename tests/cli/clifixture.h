#pragma once

// Shared by the command-line tests: the program run as a real child process
// with byte arguments, its output collected (optionally with standard error on
// a pseudo terminal), standard input fed through a pipe, standard output that
// goes away early, a hook to act while it runs (to send it a signal), and the
// summary line. The fixture files, digests and trees of the tests
// (tests/support) come with it.

#include "support/checktree.h"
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
#include <functional>
#include <map>
#include <optional>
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
    // Fed to standard input through a pipe, which is then closed; without it
    // standard input is /dev/null.
    std::optional<QByteArray> stdinData;
    // Once this many bytes of standard output are read, its pipe (made one page
    // small) is closed, as `| head -c N` does; -1: read to the end.
    int closeStdoutAfter = -1;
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

// What generate says on standard error when check's built-in ignore list
// would drop some of the files it listed, as it drops every file of the
// tests' trees under /tmp.
inline QByteArray builtInDropNote(int dropped, int listed)
{
    return "kavu-integrity-cli: " + QByteArray::number(dropped) + " of the " + QByteArray::number(listed)
        + " listed files would be dropped by check's built-in ignore list; check them with check "
          "--no-filters\n";
}

inline CliRun runCli(const CliLaunch &launch)
{
    CliRun run;
    int outPipe[2], errPipe[2] = { -1, -1 }, inPipe[2] = { -1, -1 }, master = -1, slave = -1;
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return run;
    if (launch.closeStdoutAfter >= 0 && fcntl(outPipe[0], F_SETPIPE_SZ, 4096) < 0)
        return run;
    if (launch.stdinData) {
        if (pipe2(inPipe, O_CLOEXEC) != 0)
            return run;
        // A child that ends before reading it all must not end this process.
        signal(SIGPIPE, SIG_IGN);
    }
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
    if (launch.stdinData)
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    else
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
    if (inPipe[0] >= 0)
        close(inPipe[0]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errRead);
        if (inPipe[1] >= 0)
            close(inPipe[1]);
        return run;
    }
    run.started = true;

    QElapsedTimer clock;
    clock.start();
    bool outOpen = launch.stdoutPath.isEmpty(), errOpen = true;
    int inWrite = inPipe[1];
    int written = 0; // of stdinData
    if (inWrite >= 0)
        fcntl(inWrite, F_SETFL, O_NONBLOCK);
    while (outOpen || errOpen) {
        const qint64 left = launch.timeoutMs - clock.elapsed();
        if (left <= 0) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (inWrite >= 0 && written == launch.stdinData->size()) {
            close(inWrite);
            inWrite = -1;
        }
        pollfd fds[3] = { { outOpen ? outPipe[0] : -1, POLLIN, 0 }, { errOpen ? errRead : -1, POLLIN, 0 },
            { inWrite, POLLOUT, 0 } };
        if (poll(fds, 3, int(left < 100 ? left : 100)) < 0 && errno != EINTR)
            break;
        if (inWrite >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(
                inWrite, launch.stdinData->constData() + written, size_t(launch.stdinData->size() - written));
            if (n > 0) {
                written += int(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                close(inWrite); // the child stopped reading
                inWrite = -1;
            }
        }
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
        if (outOpen && launch.closeStdoutAfter >= 0 && run.out.size() >= launch.closeStdoutAfter) {
            close(outPipe[0]); // the reader goes away
            outPipe[0] = -1;
            outOpen = false;
        }
        if (launch.whileRunning)
            launch.whileRunning(pid, run);
    }
    if (inWrite >= 0)
        close(inWrite);
    if (outPipe[0] >= 0)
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

// The counts of the summary line of a check.
struct Counts {
    int listed = 0;
    int dropped = 0;
    int checked = 0;
    int intact = 0;
    int modified = 0;
    int notFound = 0;
    int errors = 0;
    int malformed = 0;
};

// "listed L, dropped D, checked C: I intact, M modified, N not found, E errors,
// S malformed lines; list not verified" and its line break ("1 error", "1
// malformed line"): the machine running the tests trusts no list signer.
inline QByteArray summary(const Counts &c)
{
    const auto n = [](int value) { return QByteArray::number(value); };
    return "listed " + n(c.listed) + ", dropped " + n(c.dropped) + ", checked " + n(c.checked) + ": "
        + n(c.intact) + " intact, " + n(c.modified) + " modified, " + n(c.notFound) + " not found, "
        + n(c.errors) + (c.errors == 1 ? " error, " : " errors, ") + n(c.malformed)
        + (c.malformed == 1 ? " malformed line" : " malformed lines") + "; list not verified\n";
}

// A summary line with more counts (", 1 unlisted") where they go: before
// what it says of the list's signature.
inline QByteArray summaryPlus(const QByteArray &line, const QByteArray &more)
{
    const QByteArray tail = "; list not verified\n";
    return line.endsWith(tail) ? line.chopped(tail.size()) + more + tail : line.chopped(1) + more + "\n";
}

// The summary line of a check of a well-formed list that the filters left whole.
inline QByteArray summary(int files, int intact, int modified, int notFound, int errors)
{
    return summary(Counts { files, 0, files, intact, modified, notFound, errors, 0 });
}
