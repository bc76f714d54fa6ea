// The cron alternative to the timer: "check --status --syslog" sends the
// summary and the problem lines to syslog. The program runs in a mount
// namespace of its own (as root) whose /dev is a directory of this test, with
// the machine's null, zero and urandom nodes bound into it (checked to be
// character devices there) and /dev/log a datagram socket the test reads: the messages are read as a syslog
// daemon gets them, and nothing outside the test's directory changes.

#include "distfixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// Each row of messages() builds a small tree, lists it with generate, changes it and then runs
// check in a namespace where the test's directory lies over /dev. What the program sends to
// /dev/log thus arrives at the socket that initTestCase() bound. receive() takes the waiting
// datagrams and splits them into Message values, which are compared in order with the row's
// patterns. One socket serves all rows, so it has to be emptied before each checked run.
struct Message {
    // The number between the angle brackets, facility and severity in one, or -1 for a datagram in
    // another format, whose whole content is then in text.
    int priority;
    QString tag; // "kavu-integrity-cli[PID]"
    QString text;
};

} // namespace

class SyslogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void messages_data();
    void messages();

private:
    QList<Message> receive();

    QTemporaryDir dir;
    QString devDir;
    QString tree;
    QString list;
    // Stays -1 when initTestCase() skips before creating the socket, which tells the cleanup that
    // there is nothing to close.
    int logSocket = -1;
};

void SyslogTest::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("a mount namespace of the program's own needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        QSKIP("unshare is not installed (package util-linux)");
    QVERIFY(dir.isValid());
    devDir = dir.filePath(QStringLiteral("dev"));
    QVERIFY(QDir().mkpath(devDir));
    for (const char *node : { "null", "zero", "urandom" }) {
        QFile file(devDir + QLatin1Char('/') + QLatin1String(node));
        QVERIFY(file.open(QIODevice::WriteOnly)); // mount points for the real nodes
    }
    // A datagram socket keeps message boundaries, so one recv() gives one syslog message, and no
    // connection has to be accepted.
    logSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    QVERIFY(logSocket >= 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(devDir + QStringLiteral("/log"));
    // Strictly smaller, so that at least one byte of the zeroed address remains as the terminator.
    // A very long temporary path fails here instead of being cut.
    QVERIFY(size_t(path.size()) < sizeof address.sun_path);
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // bind() creates the file "log" in the directory. Once that directory is mounted over /dev,
    // the same file is /dev/log and leads to this socket from inside the other mount namespace
    // too.
    QVERIFY(bind(logSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);

    tree = dir.filePath(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree));
    list = dir.filePath(QStringLiteral("gostsums.txt"));
}

void SyslogTest::cleanupTestCase()
{
    if (logSocket >= 0)
        close(logSocket);
}

QList<Message> SyslogTest::receive()
{
    QList<Message> messages;
    // "<12>", month, day, time, then "kavu-integrity-cli[42]: text" gives 12, the tag with its
    // PID, and the text. A day below ten is padded with a blank, hence the blank in the first
    // class.
    const QRegularExpression format(
        QStringLiteral("^<([0-9]+)>\\w{3} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d (\\S+): (.*)$"));
    for (;;) {
        pollfd ready = { logSocket, POLLIN, 0 };
        // The timeout of zero means no waiting. That is enough after the program has ended, since
        // its datagrams are then already queued in the socket.
        if (poll(&ready, 1, 0) <= 0)
            break;
        char buffer[8192];
        const ssize_t n = recv(logSocket, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        const QString datagram = QString::fromUtf8(buffer, int(n));
        const QRegularExpressionMatch match = format.match(datagram);
        // A datagram in another format is kept rather than dropped: it still counts, and its empty
        // tag makes the comparison fail with the content shown.
        messages.append(match.hasMatch()
                ? Message { match.captured(1).toInt(), match.captured(2), match.captured(3) }
                : Message { -1, QString(), datagram });
    }
    return messages;
}

void SyslogTest::messages_data()
{
    QTest::addColumn<QString>("change"); // the files of the tree changed ("-name": removed) first
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    // "PRIORITY PATTERN" per message; the pattern matches the text's start, TREE
    // stands for the tree's path.
    QTest::addColumn<QStringList>("expected");

    // Priorities: user facility (8) + 3 error, 4 warning, 5 notice.
    QTest::newRow("intact") << QString() << QStringList() << 0
                            << QStringList { QStringLiteral(
                                   "13 listed 3, .*checked 3: 3 intact, 0 modified") };
    // The summary comes first, now as a warning, followed by one line per problem; the order of
    // the patterns is part of the expectation.
    QTest::newRow("modified and missing")
        << QStringLiteral("hosts -shadow") << QStringList() << 1
        << QStringList { QStringLiteral("12 listed 3, .*1 modified, 1 not found"),
               QStringLiteral("12 TREE/hosts: MODIFIED$"), QStringLiteral("12 TREE/shadow: NOT FOUND$") };
    // The missing file is still counted in the summary, but it gets no line of its own, the
    // priority stays at notice and the exit code at 0.
    QTest::newRow("missing, ignored")
        << QStringLiteral("-shadow") << QStringList { QStringLiteral("--ignore-missing") } << 0
        << QStringList { QStringLiteral("13 listed 3, .*1 not found") };
    QTest::newRow("the run fails") << QString() << QStringList { QStringLiteral("--list=/nonexistent/list") }
                                   << 3
                                   << QStringList { QStringLiteral("11 check failed: .*/nonexistent/list") };
}

void SyslogTest::messages()
{
    QFETCH(QString, change);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expected);

    // Each row starts from the sound tree and its list.
    for (const char *name : { "passwd", "hosts", "shadow" }) {
        QFile file(tree + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray("content of ") + name) > 0);
    }
    const ToolRun sound
        = runTool(cliPath(), { QStringLiteral("generate"), QStringLiteral("-o"), list, tree });
    QVERIFY2(sound.succeeded(), sound.describe().constData());
    for (const QString &name : change.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (name.startsWith(QLatin1Char('-'))) {
            QVERIFY(QFile::remove(tree + QLatin1Char('/') + name.mid(1)));
        } else {
            QFile file(tree + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::Append) && file.write("changed\n") > 0);
        }
    }
    receive(); // nothing left from before

    // The README's crontab line.
    QStringList args = { QStringLiteral("check"), QStringLiteral("--status"), QStringLiteral("--syslog"),
        QStringLiteral("--no-filters") };
    if (options.filter(QStringLiteral("--list=")).isEmpty())
        args << QStringLiteral("--list") << list;
    args << options;
    // Recursive, so that the nodes bound into the directory come along to /dev.
    const QString script = QStringLiteral(
        "for node in null zero urandom; do mount --bind /dev/$node \"$1/$node\" || exit 90; done; "
        "mount --rbind \"$1\" /dev || exit 90; "
        "for node in null zero urandom; do [ -c /dev/$node ] || { ls -l /dev >&2; exit 91; }; done; "
        "shift; exec \"$@\"");
    const ToolRun run = runTool(QStringLiteral("unshare"),
        QStringList { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
            QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), devDir, cliPath() }
            + args);
    if (run.exitCode == 90 || (run.exitCode == 1 && run.err.startsWith("unshare:")))
        QSKIP(qPrintable(QStringLiteral("no mount namespace here: ") + QString::fromUtf8(run.err)));
    QVERIFY2(
        run.exitCode != 91, ("the private /dev has no character devices: " + run.describe()).constData());
    QVERIFY2(run.finished && run.exitCode == exitCode, run.describe().constData());
    QVERIFY2(run.out.isEmpty(), run.out.constData()); // --status

    const QList<Message> messages = receive();
    QCOMPARE(messages.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const Message &message = messages[i];
        QVERIFY2(message.tag.startsWith(QStringLiteral("kavu-integrity-cli[")), qPrintable(message.text));
        const int space = expected[i].indexOf(QLatin1Char(' '));
        QCOMPARE(message.priority, expected[i].left(space).toInt());
        QString pattern = expected[i].mid(space + 1);
        pattern.replace(QStringLiteral("TREE"), QRegularExpression::escape(tree));
        QVERIFY2(QRegularExpression(QLatin1Char('^') + pattern).match(message.text).hasMatch(),
            qPrintable(message.text + QStringLiteral(" does not match ") + pattern));
    }
}

QTEST_GUILESS_MAIN(SyslogTest)
#include "tst_syslog.moc"
