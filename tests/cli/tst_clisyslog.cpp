// kavu-integrity-cli check --syslog: what reaches the system log, read from a
// datagram socket of the test's own that a private mount namespace of the
// child (unshare --mount) binds over /dev/log, so the system's log is never
// written to: the summary (a notice when all is well, a warning otherwise),
// a warning per file not intact with its name escaped, files not found left
// out with --ignore-missing, the failure of a run as an error, and the cap on
// the problem lines.

#include "clifixture.h"

#include <QtTest>

#include <atomic>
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
    void problemLinesAreCapped();

private:
    // Runs a check with the given arguments and returns what it logged, one
    // "PRIORITY MESSAGE" each.
    QByteArrayList checkAndRead(const Args &args, CliRun *run);

    ByteTemporaryDir work;
    QByteArray socketPath;
    int socketFd = -1;
};

void CliSyslogTest::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("a private mount namespace needs root");
    if (!QFileInfo(QStringLiteral("/usr/bin/unshare")).isExecutable())
        QSKIP("unshare (util-linux) is not installed");
    struct stat st;
    if (stat("/dev/log", &st) != 0)
        QSKIP("this machine has no /dev/log to bind a socket of the test's own over");
    QVERIFY(work.isValid());
    socketPath = QFile::encodeName(work.path()) + "/log";
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    QVERIFY(size_t(socketPath.size()) < sizeof address.sun_path);
    memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    socketFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    QVERIFY(socketFd >= 0);
    QVERIFY2(bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0, strerror(errno));
}

void CliSyslogTest::cleanupTestCase()
{
    if (socketFd >= 0)
        close(socketFd);
}

QByteArrayList CliSyslogTest::checkAndRead(const Args &args, CliRun *run)
{
    CliLaunch launch;
    launch.prefix = { "/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
        "mount --bind \"$0\" /dev/log && exec \"$@\"", socketPath };
    launch.args = { "check", "--syslog", "--no-filters" };
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.env = { { "XDG_CONFIG_HOME", QFile::encodeName(work.path()) + "/config" } };

    // A datagram socket queues only a few messages (net.unix.max_dgram_qlen):
    // they are taken while the program runs, or its syslog() would wait.
    std::vector<QByteArray> datagrams;
    std::atomic<bool> ended { false };
    const auto drain = [&] {
        char buffer[65536];
        ssize_t n;
        while ((n = recv(socketFd, buffer, sizeof buffer, 0)) > 0)
            datagrams.emplace_back(buffer, int(n));
    };
    std::thread reader([&] {
        while (!ended.load()) {
            pollfd ready = { socketFd, POLLIN, 0 };
            poll(&ready, 1, 20);
            drain();
        }
    });
    *run = runCli(launch);
    ended.store(true);
    reader.join();
    drain();

    // "<PRIORITY>TIMESTAMP kavu-integrity-cli[PID]: MESSAGE"
    const QRegularExpression form(QStringLiteral("^<(\\d+)>.* kavu-integrity-cli\\[(\\d+)\\]: (.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    QByteArrayList messages;
    for (const QByteArray &datagram : datagrams) {
        const QRegularExpressionMatch match = form.match(QString::fromLatin1(datagram));
        if (!match.hasMatch())
            messages.append("unreadable: " + datagram);
        else
            messages.append(match.captured(1).toLatin1() + " " + match.captured(3).toLatin1());
    }
    return messages;
}

void CliSyslogTest::logged_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<Args>("args");
    QTest::addColumn<QByteArrayList>("expected"); // @FILES@ for the tree's files, @ROOT@ for its root

    const QByteArray warning = QByteArray::number(userWarning) + " ";
    const QByteArray notice = QByteArray::number(userNotice) + " ";
    const QByteArray error = QByteArray::number(userError) + " ";
    const Entries mixed { { "a", Intact }, { "clear\x1b[2J", Modified }, { "gone", Missing },
        { "dir", Directory } };

    QTest::newRow("all intact: a notice") << Entries { { "a", Intact } } << Args {}
                                          << QByteArrayList { notice + summary(1, 1, 0, 0, 0).trimmed() };
    QTest::newRow("problems: warnings, names escaped")
        << mixed << Args {}
        << QByteArrayList { warning + summary(4, 1, 1, 1, 1).trimmed(),
               warning + "\\@FILES@/clear\\x1b[2J: MODIFIED", warning + "@FILES@/gone: NOT FOUND",
               warning + "@FILES@/dir: ERROR (Is a directory)" };
    QTest::newRow("--ignore-missing leaves files not found out")
        << Entries { { "a", Intact }, { "gone", Missing } } << Args { "--ignore-missing" }
        << QByteArrayList { notice + summary(2, 1, 0, 1, 0).trimmed() };
    QTest::newRow("nothing checked: a warning")
        << Entries {} << Args {} << QByteArrayList { warning + summary(0, 0, 0, 0, 0).trimmed() };
    QTest::newRow("a run that could not be made: an error")
        << Entries { { "a", Intact } } << Args { "--list", "@ROOT@/no list" }
        << QByteArrayList { error
               + "check failed: cannot open the checksum list '@ROOT@/no list': No such file or directory" };
    QTest::newRow("a report that cannot be written after the verdict")
        << Entries { { "gone", Missing } } << Args { "--txt", "@ROOT@/no dir/r.txt" }
        << QByteArrayList { warning + summary(1, 0, 0, 1, 0).trimmed(), warning + "@FILES@/gone: NOT FOUND",
               error + "check failed: cannot write report '@ROOT@/no dir/r.txt': No such file or directory" };
}

void CliSyslogTest::logged()
{
    QFETCH(Entries, entries);
    QFETCH(Args, args);
    QFETCH(QByteArrayList, expected);
    ListedTree tree;
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll(entries));
    QVERIFY(tree.writeList());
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
    QByteArrayList messages = checkAndRead(args, &run);
    QVERIFY2(run.exitCode >= 0 && run.exitCode <= 4, describe(run).constData());
    // The summary first, then the problem lines in any order, then a failure.
    QVERIFY2(!messages.isEmpty(), describe(run).constData());
    QCOMPARE(messages.first(), expected.first());
    std::sort(messages.begin() + 1, messages.end());
    std::sort(expected.begin() + 1, expected.end());
    QCOMPARE(messages, expected);
}

void CliSyslogTest::problemLinesAreCapped()
{
    ListedTree tree;
    QVERIFY(tree.valid());
    for (int i = 0; i < 1005; ++i)
        tree.list += QByteArray(64, '0') + " " + tree.path("gone-" + QByteArray::number(i)) + "\n";
    QVERIFY(tree.writeList());
    CliRun run;
    const QByteArrayList messages = checkAndRead({ "-q", "--list", tree.listPath() }, &run);
    QVERIFY2(run.exitCode == 2, describe(run).constData());
    QCOMPARE(messages.size(), 1 + 1000 + 1);
    QCOMPARE(
        messages.count(QByteArray::number(userWarning) + " " + summary(1005, 0, 0, 1005, 0).trimmed()), 1);
    QCOMPARE(messages.last(), QByteArray::number(userWarning) + " and 5 more files not intact");
}

QTEST_GUILESS_MAIN(CliSyslogTest)
#include "tst_clisyslog.moc"
