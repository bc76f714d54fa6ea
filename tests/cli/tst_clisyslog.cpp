// kavu-integrity-cli check --syslog: what reaches the system log, read from
// sockets of the test's own, datagram and stream (where a log listens on a
// stream socket, each message ends with a NUL byte, as glibc's syslog()
// sends). Each run gets a private mount namespace (unshare --mount) whose
// /dev is a tmpfs of its own holding null and, bound over /dev/log, one of the
// test's sockets, so the system's /dev and its log are never touched. A log
// that reads gets the summary (a notice when all is well, a warning
// otherwise), a warning per file not intact with its name escaped, files not
// found left out with --ignore-missing, the failure of a run as an error, and
// the cap on the problem lines, in the form glibc's syslog() sends. A log that
// is missing, refuses, never reads or never accepts costs the run its
// messages, never its end: its status is kept and standard error counts what
// was lost; a SIGTERM then ends it as interrupted.

#include "clifixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <atomic>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace
{

using Args = std::vector<QByteArray>;
using Entries = std::vector<ListedEntry>;

// syslog priorities of facility user
constexpr int userError = 8 + 3;
constexpr int userWarning = 8 + 4;
constexpr int userNotice = 8 + 5;

// Sets up the private /dev, binds /dev/log to the socket named by $0 (none:
// no /dev/log at all) and runs the program; 90 when the set-up failed.
const char namespaceScript[]
    = "mount -t tmpfs -o mode=755 kavu-test-dev /dev && mknod -m 666 /dev/null c 1 3 "
      "&& mknod -m 666 /dev/full c 1 7 "
      "&& { [ \"$0\" = none ] || { : >/dev/log && mount --bind \"$0\" /dev/log; }; } "
      "|| exit 90; exec \"$@\"";

// The address of the socket at path, shorter than sun_path.
sockaddr_un addressOf(const QByteArray &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.constData(), std::min(size_t(path.size()), sizeof address.sun_path - 1));
    return address;
}

// A socket of the type bound at path; a stream socket listens, with room for
// backlog connections waiting.
int boundSocket(const QByteArray &path, int type = SOCK_DGRAM, int backlog = 16)
{
    if (size_t(path.size()) >= sizeof sockaddr_un::sun_path)
        return -1;
    const sockaddr_un address = addressOf(path);
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0
        && (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || (type == SOCK_STREAM && listen(fd, backlog) != 0))) {
        close(fd);
        return -1;
    }
    return fd;
}

// A non-blocking socket of the type connected to the socket at path (a
// stream connection waits in its backlog); -1 when it cannot be.
int connectedSocket(const QByteArray &path, int type)
{
    const sockaddr_un address = addressOf(path);
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Fills the queue of the socket bound at path, as a log that stopped reading
// leaves it; false when it cannot.
bool fillQueue(const QByteArray &path)
{
    const int fd = connectedSocket(path, SOCK_DGRAM);
    if (fd < 0)
        return false;
    int sent = 0;
    while (send(fd, "<14>filler", 10, 0) == 10)
        ++sent;
    const bool full = errno == EAGAIN && sent > 0;
    close(fd);
    return full;
}

// The time stamps glibc's syslog() writes ("Mmm dd hh:mm:ss", local time,
// English months) for every second from first to last.
QByteArrayList stampsBetween(time_t first, time_t last)
{
    static const char months[12][4]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    QByteArrayList stamps;
    for (time_t second = first; second <= last; ++second) {
        struct tm local = {};
        localtime_r(&second, &local);
        stamps.append(QByteArray(months[local.tm_mon]) + ' '
            + QByteArray::number(local.tm_mday).rightJustified(2, ' ') + ' '
            + QByteArray::number(local.tm_hour).rightJustified(2, '0') + ':'
            + QByteArray::number(local.tm_min).rightJustified(2, '0') + ':'
            + QByteArray::number(local.tm_sec).rightJustified(2, '0'));
    }
    return stamps;
}

// A list of 1005 files that are not found: 1002 messages, the cap's.
bool writeManyMissing(ListedTree *tree)
{
    for (int i = 0; i < 1005; ++i)
        tree->list += QByteArray(64, '0') + " " + tree->path("gone-" + QByteArray::number(i)) + "\n";
    return tree->writeList();
}

const QByteArray lostLine = "could not be sent to the system log";

} // namespace

Q_DECLARE_METATYPE(Args)
Q_DECLARE_METATYPE(Entries)

class CliSyslogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void logged_data();
    void logged();
    void problemLinesAreCapped_data();
    void problemLinesAreCapped();
    void logThatTakesNothing_data();
    void logThatTakesNothing();

private:
    // A check with --syslog and the given arguments, /dev/log bound to the
    // socket at logPath ("none": no /dev/log).
    CliLaunch checkLaunch(const Args &args, const QByteArray &logPath);
    // Runs a check with the given arguments, /dev/log the reading socket
    // (the stream one where stream is true), and returns what it logged, one
    // "PRIORITY MESSAGE" each.
    QByteArrayList checkAndRead(const Args &args, CliRun *run, bool stream = false);

    ByteTemporaryDir work;
    QByteArray readingPath; // a log that reads
    QByteArray stalledPath; // a log whose queue is full and never read
    QByteArray refusingPath; // a socket file nobody listens at
    QByteArray streamPath; // a stream log that reads
    QByteArray fullBacklogPath; // a stream log whose backlog of connections is full
    int readingFd = -1;
    int stalledFd = -1;
    int streamFd = -1;
    int fullBacklogFd = -1;
    int waitingFd = -1; // the connection that fills that backlog
};

void CliSyslogTest::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("a private mount namespace needs root");
    if (!QFileInfo(QStringLiteral("/usr/bin/unshare")).isExecutable())
        QSKIP("unshare (util-linux) is not installed");
    QVERIFY(work.isValid());
    const QByteArray base = QFile::encodeName(work.path());
    readingPath = base + "/log";
    stalledPath = base + "/stalled";
    refusingPath = base + "/refusing";
    readingFd = boundSocket(readingPath);
    QVERIFY2(readingFd >= 0, strerror(errno));
    stalledFd = boundSocket(stalledPath);
    QVERIFY2(stalledFd >= 0, strerror(errno));
    QVERIFY(fillQueue(stalledPath));
    const int refusing = boundSocket(refusingPath);
    QVERIFY2(refusing >= 0, strerror(errno));
    close(refusing); // the socket file stays, with no socket behind it
    streamPath = base + "/stream";
    streamFd = boundSocket(streamPath, SOCK_STREAM);
    QVERIFY2(streamFd >= 0, strerror(errno));
    // A backlog of 0 takes one connection waiting: the test's own.
    fullBacklogPath = base + "/full-backlog";
    fullBacklogFd = boundSocket(fullBacklogPath, SOCK_STREAM, 0);
    QVERIFY2(fullBacklogFd >= 0, strerror(errno));
    waitingFd = connectedSocket(fullBacklogPath, SOCK_STREAM);
    QVERIFY2(waitingFd >= 0, strerror(errno));
    QVERIFY2(connectedSocket(fullBacklogPath, SOCK_STREAM) < 0 && errno == EAGAIN, "the backlog is not full");

    const CliRun probe = runCli(checkLaunch({}, "none"));
    if (probe.exitCode == 90 || probe.err.startsWith("unshare:"))
        QSKIP(("no private mount namespace with a /dev of its own here: " + probe.err).constData());
}

void CliSyslogTest::cleanupTestCase()
{
    for (int fd : { readingFd, stalledFd, streamFd, fullBacklogFd, waitingFd }) {
        if (fd >= 0)
            close(fd);
    }
}

CliLaunch CliSyslogTest::checkLaunch(const Args &args, const QByteArray &logPath)
{
    CliLaunch launch;
    launch.prefix = { "/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
        namespaceScript, logPath };
    launch.args = { "check", "--syslog", "--no-filters" };
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.env = { { "XDG_CONFIG_HOME", QFile::encodeName(work.path()) + "/config" } };
    return launch;
}

QByteArrayList CliSyslogTest::checkAndRead(const Args &args, CliRun *run, bool stream)
{
    CliLaunch launch = checkLaunch(args, stream ? streamPath : readingPath);
    pid_t pid = 0; // unshare and sh exec: the program keeps the pid
    launch.whileRunning = [&pid](pid_t child, const CliRun &) { pid = child; };

    // A datagram socket queues only a few messages (net.unix.max_dgram_qlen):
    // they are taken while the program runs, as a log daemon takes them. A
    // stream log accepts each connection and reads its bytes.
    std::vector<QByteArray> datagrams;
    std::vector<std::pair<int, QByteArray>> connections; // descriptor, bytes read
    std::atomic<bool> ended { false };
    const auto drain = [&] {
        char buffer[65536];
        ssize_t n;
        if (!stream) {
            while ((n = recv(readingFd, buffer, sizeof buffer, 0)) > 0)
                datagrams.emplace_back(buffer, int(n));
            return;
        }
        int accepted;
        while ((accepted = accept4(streamFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0)
            connections.emplace_back(accepted, QByteArray());
        for (auto &[fd, bytes] : connections) {
            while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
                bytes.append(buffer, int(n));
        }
    };
    std::thread reader([&] {
        while (!ended.load()) {
            std::vector<pollfd> ready { { stream ? streamFd : readingFd, POLLIN, 0 } };
            for (const auto &connection : connections)
                ready.push_back({ connection.first, POLLIN, 0 });
            poll(ready.data(), nfds_t(ready.size()), 20);
            drain();
        }
    });
    const time_t before = time(nullptr);
    *run = runCli(launch);
    const time_t after = time(nullptr);
    ended.store(true);
    reader.join();
    drain();
    for (auto &[fd, bytes] : connections) {
        close(fd);
        QByteArrayList frames = bytes.split('\0');
        if (!frames.takeLast().isEmpty())
            frames.last().prepend("not ended by a NUL byte: ");
        datagrams.insert(datagrams.end(), frames.begin(), frames.end());
    }

    // "<PRIORITY>Mmm dd hh:mm:ss kavu-integrity-cli[PID]: MESSAGE", no line break
    const QRegularExpression form(QStringLiteral("^<(\\d+)>(\\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d) "
                                                 "kavu-integrity-cli\\[(\\d+)\\]: ([^\\n]*)\\z"));
    const QByteArrayList stamps = stampsBetween(before, after);
    QByteArrayList messages;
    for (const QByteArray &datagram : datagrams) {
        const QRegularExpressionMatch match = form.match(QString::fromUtf8(datagram));
        if (!match.hasMatch() || !stamps.contains(match.captured(2).toLatin1())
            || match.captured(3).toLongLong() != pid)
            messages.append("unreadable: " + datagram);
        else
            messages.append(match.captured(1).toLatin1() + " " + match.captured(4).toUtf8());
    }
    return messages;
}

void CliSyslogTest::logged_data()
{
    QTest::addColumn<bool>("stream"); // the log listens on a stream socket
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<Args>("args");
    QTest::addColumn<QByteArrayList>("expected"); // @FILES@ for the tree's files, @ROOT@ for its root

    const QByteArray warning = QByteArray::number(userWarning) + " ";
    const QByteArray notice = QByteArray::number(userNotice) + " ";
    const QByteArray error = QByteArray::number(userError) + " ";
    const Entries mixed { { "a", Intact }, { "clear\x1b[2J", Modified }, { "gone", Missing },
        { "dir", Directory } };

    for (const bool stream : { false, true }) {
        const auto row = [stream](const char *name) -> QTestData & {
            return QTest::addRow("%s (%s)", name, stream ? "stream" : "datagram") << stream;
        };

        row("all intact: a notice") << Entries { { "a", Intact } } << Args {}
                                    << QByteArrayList { notice + summary(1, 1, 0, 0, 0).trimmed() };
        row("problems: warnings, names escaped")
            << mixed << Args {}
            << QByteArrayList { warning + summary(4, 1, 1, 1, 1).trimmed(),
                   warning + "\\@FILES@/clear\\x1b[2J: MODIFIED", warning + "@FILES@/gone: NOT FOUND",
                   warning + "@FILES@/dir: ERROR (Is a directory)" };
        row("--unlisted: each finding a warning, names escaped (the tree gets files/added\\x1b)")
            << Entries { { "a", Intact } } << Args { "--unlisted" }
            << QByteArrayList { warning + summaryPlus(summary(1, 1, 0, 0, 0), ", 1 unlisted").trimmed(),
                   warning + "\\@FILES@/added\\x1b: UNLISTED setuid" };
        row("--ignore-missing leaves files not found out")
            << Entries { { "a", Intact }, { "gone", Missing } } << Args { "--ignore-missing" }
            << QByteArrayList { notice + summary(2, 1, 0, 1, 0).trimmed() };
        row("nothing checked: a warning")
            << Entries {} << Args {} << QByteArrayList { warning + summary(0, 0, 0, 0, 0).trimmed() };
        row("a run that could not be made: an error")
            << Entries { { "a", Intact } } << Args { "--list", "@ROOT@/no list" }
            << QByteArrayList {
                   error
                   + "check failed: cannot open the checksum list '@ROOT@/no list': No such file or directory"
               };
        row("a report whose directory is missing")
            << Entries { { "gone", Missing } } << Args { "--txt", "@ROOT@/no dir/r.txt" }
            << QByteArrayList { error
                   + "check failed: cannot write report '@ROOT@/no dir/r.txt': No such file or directory" };
        row("a report that cannot be written after the verdict")
            << Entries { { "gone", Missing } } << Args { "--txt", "@ROOT@/full" }
            << QByteArrayList { warning + summary(1, 0, 0, 1, 0).trimmed(),
                   warning + "@FILES@/gone: NOT FOUND",
                   error + "check failed: cannot write report '@ROOT@/full': No space left on device" };
    }
}

void CliSyslogTest::logged()
{
    QFETCH(bool, stream);
    QFETCH(Entries, entries);
    QFETCH(Args, args);
    QFETCH(QByteArrayList, expected);
    ListedTree tree;
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll(entries));
    QVERIFY(tree.writeList());
    // A report there opens, and its writes fail: the disk is full.
    QVERIFY(symlink("/dev/full", (tree.root + "/full").constData()) == 0);
    if (std::find(args.begin(), args.end(), "--unlisted") != args.end())
        QVERIFY(writeFile(tree.path("added\x1b"), "x\n", 04755));
    bool listGiven = false;
    for (QByteArray &arg : args) {
        listGiven = listGiven || arg == "--list";
        arg.replace("@ROOT@", tree.root);
    }
    if (!listGiven)
        args.insert(args.end(), { "--list", tree.listPath() });
    for (QByteArray &line : expected)
        line.replace("@FILES@", tree.root + "/files").replace("@ROOT@", tree.root);

    CliRun run;
    QByteArrayList messages = checkAndRead(args, &run, stream);
    QVERIFY2(run.exitCode >= 0 && run.exitCode <= 4, describe(run).constData());
    QVERIFY2(!run.err.contains(lostLine), run.err.constData());
    // The summary first, then the problem lines in any order, then a failure.
    QVERIFY2(!messages.isEmpty(), describe(run).constData());
    QCOMPARE(messages.first(), expected.first());
    std::sort(messages.begin() + 1, messages.end());
    std::sort(expected.begin() + 1, expected.end());
    QCOMPARE(messages, expected);
}

void CliSyslogTest::problemLinesAreCapped_data()
{
    QTest::addColumn<bool>("stream");
    QTest::newRow("datagram") << false;
    QTest::newRow("stream") << true;
}

void CliSyslogTest::problemLinesAreCapped()
{
    QFETCH(bool, stream);
    ListedTree tree;
    QVERIFY(tree.valid());
    QVERIFY(writeManyMissing(&tree));
    CliRun run;
    const QByteArrayList messages = checkAndRead({ "-q", "--list", tree.listPath() }, &run, stream);
    QVERIFY2(run.exitCode == 2, describe(run).constData());
    QVERIFY2(!run.err.contains(lostLine), run.err.constData());
    QCOMPARE(messages.size(), 1 + 1000 + 1);
    QCOMPARE(
        messages.count(QByteArray::number(userWarning) + " " + summary(1005, 0, 0, 1005, 0).trimmed()), 1);
    QCOMPARE(messages.last(), QByteArray::number(userWarning) + " and 5 more files not intact");
}

void CliSyslogTest::logThatTakesNothing_data()
{
    QTest::addColumn<QByteArray>("log"); // "none", "refusing", "stalled" or "full backlog"
    QTest::addColumn<bool>("terminated"); // SIGTERM once the summary is printed
    QTest::addColumn<bool>("oneIntact"); // one intact file (one message), else 1005 not found
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<bool>("json"); // with --json: a report saying exitCode, or none when interrupted

    const QByteArray lost = "kavu-integrity-cli: 1002 of 1002 messages " + lostLine;
    const QByteArray interrupted = "kavu-integrity-cli: interrupted\n";
    QTest::newRow("no /dev/log") << QByteArray("none") << false << false << 2
                                 << lost + " (/dev/log: No such file or directory)\n"
                                 << false;
    QTest::newRow("a log that refuses")
        << QByteArray("refusing") << false << false << 2 << lost + " (/dev/log: Connection refused)\n"
        << false;
    QTest::newRow("a log that never reads") << QByteArray("stalled") << false << false << 2
                                            << lost + " (the system log is not reading its messages)\n"
                                            << false;
    QTest::newRow("a log that never reads, with --json")
        << QByteArray("stalled") << false << false << 2
        << lost + " (the system log is not reading its messages)\n"
        << true;
    QTest::newRow("a stream log whose backlog is full")
        << QByteArray("full backlog") << false << false << 2
        << lost + " (the system log is not reading its messages)\n"
        << false;
    QTest::newRow("SIGTERM while the log does not read")
        << QByteArray("stalled") << true << false << 130 << interrupted << false;
    // The message cut short by the signal is the last one: it is not counted as lost.
    QTest::newRow("SIGTERM while the log does not read its one message")
        << QByteArray("stalled") << true << true << 130 << interrupted << false;
    QTest::newRow("SIGTERM while the log does not read, with --json")
        << QByteArray("stalled") << true << false << 130 << interrupted << true;
    QTest::newRow("SIGTERM while the log does not read its one message, with --json")
        << QByteArray("stalled") << true << true << 130 << interrupted << true;
    QTest::newRow("SIGTERM while a stream log's backlog is full")
        << QByteArray("full backlog") << true << false << 130 << interrupted << false;
}

// The run ends (before the launch's timeout) with the status of its verdict
// and one line for the messages lost; a SIGTERM ends it as interrupted.
void CliSyslogTest::logThatTakesNothing()
{
    QFETCH(QByteArray, log);
    QFETCH(bool, terminated);
    QFETCH(bool, oneIntact);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);
    QFETCH(bool, json);
    ListedTree tree;
    QVERIFY(tree.valid());
    QVERIFY(oneIntact ? tree.addAll({ { "a", Intact } }) : writeManyMissing(&tree));
    const QByteArray printed = oneIntact ? summary(1, 1, 0, 0, 0) : summary(1005, 0, 0, 1005, 0);
    const QByteArray report = tree.root + "/report.json";
    Args args { "--list", tree.listPath() };
    if (json)
        args.push_back("--json=" + report);

    CliLaunch launch = checkLaunch(args,
        log == "stalled"            ? stalledPath
            : log == "full backlog" ? fullBacklogPath
            : log == "refusing"     ? refusingPath
                                    : QByteArray("none"));
    launch.timeoutMs = 30000;
    bool sent = false;
    if (terminated) {
        // With --json: once the report is there, or else a while into the
        // log's wait (SyslogClient::maxWaitForLog, 2 s).
        QElapsedTimer sincePrinted;
        launch.whileRunning = [&](pid_t pid, const CliRun &run) {
            if (sent || !run.out.endsWith(printed))
                return;
            if (!sincePrinted.isValid())
                sincePrinted.start();
            if (!json || QFileInfo::exists(QFile::decodeName(report)) || sincePrinted.elapsed() > 500) {
                kill(pid, SIGTERM);
                sent = true;
            }
        };
    }
    const CliRun run = runCli(launch);
    QVERIFY2(!run.timedOut && run.exitCode == exitCode, describe(run).constData());
    QCOMPARE(sent, terminated);
    QCOMPARE(run.err, err);
    QVERIFY2(run.out.endsWith(printed), describe(run).constData());
    // The report, where there is one, tells the status the run ended with.
    const bool reportLeft = QFileInfo::exists(QFile::decodeName(report));
    QCOMPARE(reportLeft, json && exitCode != 130);
    if (reportLeft) {
        const QJsonObject written = QJsonDocument::fromJson(readAll(report)).object();
        QCOMPARE(written.value(QStringLiteral("exitStatus")).toInt(-1), exitCode);
    }
}

QTEST_GUILESS_MAIN(CliSyslogTest)
#include "tst_clisyslog.moc"
