// A read that never returns must not hold the command line: SIGINT, SIGTERM and
// SIGHUP end a check or a generate blocked in a read of a listed file or of the
// list itself, with status 130, the previous report kept and no temporary file
// left behind.

#include "clifixture.h"
#include "support/blockingfile.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

// Runs the real command once per data row and interrupts it while it is stuck in a read.
// initTestCase obtains a path whose reads block, and the rows share it. Each row builds a fresh
// temporary tree, passes that path as a listed file, as an argument or as the list itself, and
// signals the child only once it is seen holding the path open.
class CliBlockedTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void signalEndsABlockedRead_data();
    void signalEndsABlockedRead();

private:
    QByteArray blocking;
    testsupport::TracePipeLock tracePipe; // held while the test object lives
};

void CliBlockedTest::initTestCase()
{
    QByteArray why;
    blocking = testsupport::blockingRegularFile(tracePipe, &why);
    // A skip raised in initTestCase keeps every row from running, with the reason left in why as
    // the message.
    if (blocking.isEmpty())
        QSKIP(why.constData());
}

void CliBlockedTest::signalEndsABlockedRead_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("blocks"); // "file": a listed file; "list": the list itself
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("check, listed file, SIGINT") << QByteArray("check") << QByteArray("file") << int(SIGINT);
    QTest::newRow("check, listed file, SIGTERM") << QByteArray("check") << QByteArray("file") << int(SIGTERM);
    QTest::newRow("check, listed file, SIGHUP") << QByteArray("check") << QByteArray("file") << int(SIGHUP);
    QTest::newRow("check, the list, SIGINT") << QByteArray("check") << QByteArray("list") << int(SIGINT);
    QTest::newRow("check, the list, SIGHUP") << QByteArray("check") << QByteArray("list") << int(SIGHUP);
    QTest::newRow("generate, SIGINT") << QByteArray("generate") << QByteArray("file") << int(SIGINT);
    QTest::newRow("generate, SIGHUP") << QByteArray("generate") << QByteArray("file") << int(SIGHUP);
}

void CliBlockedTest::signalEndsABlockedRead()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, blocks);
    QFETCH(int, signalNumber);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray base = QFile::encodeName(work.path());
    QVERIFY(mkdir((base + "/media").constData(), 0755) == 0);
    QVERIFY(mkdir((base + "/reports").constData(), 0755) == 0);
    QVERIFY(writeFile(base + "/reports/report.txt", "the previous report\n"));
    QVERIFY(writeFile(base + "/plain", "x"));
    const QByteArray list = base + "/media/gostsums.txt";
    // The link puts the blocking file where the list is looked for. Otherwise the list has two
    // entries, a readable file with its real digest and the blocking one, whose digest is never
    // compared because its read does not finish.
    if (blocks == "list")
        QVERIFY(symlink(blocking.constData(), list.constData()) == 0);
    else
        QVERIFY(writeFile(list,
            digestOf(base + "/plain") + " " + base + "/plain\n" + QByteArray(64, '0') + " " + blocking
                + "\n"));

    CliLaunch launch;
    if (command == "check")
        launch.args = { "check", "-j1", "--no-filters", "--media", base + "/media", "--txt",
            base + "/reports/report.txt" };
    else
        launch.args = { "generate", "-j1", "-o", base + "/reports/report.txt", base + "/plain", blocking };
    launch.env = { { "XDG_CONFIG_HOME", base + "/config" } };
    launch.timeoutMs = 20000; // the run would otherwise wait forever: ending is the proof
    bool sent = false;
    QElapsedTimer sinceSignal;
    launch.whileRunning = [&](pid_t pid, const CliRun &) {
        // The callback can run many times, so sent limits it to one signal. A signal sent before
        // the file is open could end the run without any blocked read, and the row would prove
        // nothing.
        if (!sent && testsupport::holdsOpen(pid, blocking)) {
            kill(pid, signalNumber);
            sinceSignal.start();
            sent = true;
        }
    };
    const CliRun result = runCli(launch);
    // Checked first because sinceSignal is started only when the signal goes out.
    QVERIFY2(sent, describe(result).constData());
    qInfo("ended %lld ms after the signal", sinceSignal.elapsed());
    // 130 is 128 + 2, the shell convention for SIGINT. The SIGTERM and SIGHUP rows expect it too,
    // not 143 or 129.
    QVERIFY2(!result.timedOut && result.exitCode == 130, describe(result).constData());
    QVERIFY2(result.err.endsWith("kavu-integrity-cli: interrupted\n"), result.err.constData());
    QCOMPARE(readAll(base + "/reports/report.txt"), QByteArray("the previous report\n"));
    // Comparing the whole directory exposes a leftover under any name.
    QCOMPARE(entriesOf(QFile::decodeName(base + "/reports")), QStringList { QStringLiteral("report.txt") });
}

KAVU_TRACEFS_TEST_MAIN(CliBlockedTest, QCoreApplication)
#include "tst_cliblocked.moc"
