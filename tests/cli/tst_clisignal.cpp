// kavu-integrity-cli check interrupted by real signals, and its mount chain:
// SIGINT and SIGTERM during the verification end the run with status 130 and
// no report touched; the mount and unmount commands run in the window's order
// with the media point as their one argument; a slow mount is stopped by an
// interrupt; failures of either command end the run with status 3; and a real
// loop mount of a squashfs image is unmounted right after the list is read,
// also when the run is then interrupted.

#include "clifixture.h"
#include "support/mountpoints.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class CliSignalTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void interruptDuringVerification_data();
    void interruptDuringVerification();
    void commandsAroundLoading_data();
    void commandsAroundLoading();
    void mediaPointIsNeverAnOption_data();
    void mediaPointIsNeverAnOption();
    void interruptDuringMount();
    void realMount();
    void wakeSignalsFromOutside_data();
    void wakeSignalsFromOutside();

private:
    QTemporaryDir dir;
    QByteArray root;
    QByteArray files;
    QByteArray listOfFiles; // a small file first, then one too big to finish
    QByteArray originalPath;
};

void CliSignalTest::initTestCase()
{
    QVERIFY(dir.isValid());
    root = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
    files = root + "/files";
    QVERIFY(mkdir(files.constData(), 0755) == 0);
    QVERIFY(writeFile(files + "/a", "small\n"));
    // Sparse: hours of hashing for one worker, no disk space used.
    QVERIFY(makeSparseFile(files + "/big", 1LL << 40));
    listOfFiles
        = digestOf(files + "/a") + "  " + files + "/a\n" + QByteArray(64, '0') + "  " + files + "/big\n";
    originalPath = qgetenv("PATH");
}

void CliSignalTest::interruptDuringVerification_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void CliSignalTest::interruptDuringVerification()
{
    QFETCH(int, signalNumber);
    QTemporaryDir work(dir.filePath(QStringLiteral("run-XXXXXX")));
    QVERIFY(work.isValid());
    const QByteArray base = QFile::encodeName(work.path());
    QVERIFY(mkdir((base + "/media").constData(), 0755) == 0);
    QVERIFY(writeFile(base + "/media/gostsums.txt", listOfFiles));
    QVERIFY(mkdir((base + "/reports").constData(), 0755) == 0);
    QVERIFY(writeFile(base + "/reports/report.txt", "the previous report\n"));

    CliLaunch launch;
    launch.args = { "check", "-vv", "-j1", "--no-filters", "--media", base + "/media", "--txt",
        base + "/reports/report.txt", "--html", base + "/reports/report.html", "--xml",
        base + "/reports/report.xml" };
    launch.env = { { "XDG_CONFIG_HOME", base + "/config" } };
    // Hashing the big file would take hours: ending before the timeout is the proof.
    launch.timeoutMs = 30000;
    bool sent = false;
    // The small file is done, so the one worker is inside the big one.
    launch.whileRunning = [&](pid_t pid, const CliRun &run) {
        if (!sent && run.out.contains(": OK\n")) {
            kill(pid, signalNumber);
            sent = true;
        }
    };
    const CliRun result = runCli(launch);
    QVERIFY2(sent, describe(result).constData());
    QVERIFY2(result.exitCode == 130, describe(result).constData());
    QCOMPARE(result.out, files + "/a: OK\n"); // no summary
    QCOMPARE(result.err, QByteArray("kavu-integrity-cli: interrupted\n"));
    QCOMPARE(readAll(base + "/reports/report.txt"), QByteArray("the previous report\n"));
    QCOMPARE(entriesOf(QFile::decodeName(base + "/reports")), QStringList { QStringLiteral("report.txt") });
}

// Stand-in commands log their arguments; the list lies in the media point
// itself, so a stand-in mount that mounts nothing still lets the run go on.
void CliSignalTest::commandsAroundLoading_data()
{
    QTest::addColumn<bool>("listPresent");
    QTest::addColumn<int>("mountStatus");
    QTest::addColumn<int>("umountStatus");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QByteArray>("stderrText"); // @MEDIA@ stands for the media point

    QTest::newRow("both succeed") << true << 0 << 0 << 0 << QByteArray("mount 1 @MEDIA@\numount 1 @MEDIA@\n")
                                  << QByteArray();
    QTest::newRow("list missing: still unmounted")
        << false << 0 << 0 << 3 << QByteArray("mount 1 @MEDIA@\numount 1 @MEDIA@\n")
        << QByteArray(
               "kavu-integrity-cli: cannot open the checksum list '@MEDIA@/gostsums.txt': No such file or "
               "directory\n");
    QTest::newRow("mount fails: no loading, no unmount")
        << true << 32 << 0 << 3 << QByteArray("mount 1 @MEDIA@\n")
        << QByteArray("kavu-integrity-cli: cannot mount '@MEDIA@': mount: @MEDIA@: no medium found\n");
    QTest::newRow("umount fails after loading")
        << true << 0 << 1 << 3 << QByteArray("mount 1 @MEDIA@\numount 1 @MEDIA@\n")
        << QByteArray("kavu-integrity-cli: cannot unmount '@MEDIA@': umount: @MEDIA@: no medium found\n");
}

void CliSignalTest::commandsAroundLoading()
{
    QFETCH(bool, listPresent);
    QFETCH(int, mountStatus);
    QFETCH(int, umountStatus);
    QFETCH(int, status);
    QFETCH(QByteArray, log);
    QFETCH(QByteArray, stderrText);

    QTemporaryDir work(dir.filePath(QStringLiteral("cmd-XXXXXX")));
    QVERIFY(work.isValid());
    const QByteArray base = QFile::encodeName(work.path());
    const QByteArray media = base + "/media point; $(touch INJECTED)";
    const QByteArray bin = base + "/bin";
    const QByteArray logPath = base + "/log";
    QVERIFY(mkdir(media.constData(), 0755) == 0);
    QVERIFY(mkdir(bin.constData(), 0755) == 0);
    if (listPresent)
        QVERIFY(writeFile(media + "/gostsums.txt", digestOf(files + "/a") + " " + files + "/a\n"));
    for (const auto &command : { std::make_pair(QByteArray("mount"), mountStatus),
             std::make_pair(QByteArray("umount"), umountStatus) }) {
        QVERIFY(writeFile(bin + "/" + command.first,
            "#!/bin/sh\necho \"" + command.first + " $# $1\" >> '" + logPath + "'\n"
                + (command.second ? "echo \"" + command.first + ": $1: no medium found\" >&2\n"
                                  : QByteArray())
                + "exit " + QByteArray::number(command.second) + "\n",
            0755));
    }

    CliLaunch launch;
    launch.args = { "check", "-q", "--mount", "--no-filters", "--media", media };
    launch.env = { { "XDG_CONFIG_HOME", base + "/config" }, { "PATH", bin + ":" + originalPath } };
    const CliRun result = runCli(launch);
    QVERIFY2(result.exitCode == status, describe(result).constData());
    QCOMPARE(result.err, stderrText.replace("@MEDIA@", media));
    QCOMPARE(readAll(logPath), log.replace("@MEDIA@", media));
    QVERIFY(!QFile::exists(QFile::decodeName(base + "/INJECTED")));
}

// A media point given with a leading '-' is the directory of that name in the
// working directory: the commands get it as "./-a", never as an option.
void CliSignalTest::mediaPointIsNeverAnOption_data()
{
    QTest::addColumn<QByteArray>("mediaOption");
    QTest::addColumn<QByteArray>("argument");
    QTest::newRow("--media=-a") << QByteArray("--media=-a") << QByteArray("./-a");
    QTest::newRow("--media=--all") << QByteArray("--media=--all") << QByteArray("./--all");
}

void CliSignalTest::mediaPointIsNeverAnOption()
{
    QFETCH(QByteArray, mediaOption);
    QFETCH(QByteArray, argument);
    QTemporaryDir work(dir.filePath(QStringLiteral("dash-XXXXXX")));
    QVERIFY(work.isValid());
    const QByteArray base = QFile::encodeName(work.path());
    const QByteArray media = base + "/" + argument.mid(2);
    const QByteArray bin = base + "/bin";
    QVERIFY(mkdir(media.constData(), 0755) == 0);
    QVERIFY(mkdir(bin.constData(), 0755) == 0);
    QVERIFY(writeFile(media + "/gostsums.txt", digestOf(files + "/a") + " " + files + "/a\n"));
    for (const QByteArray command : { "mount", "umount" })
        QVERIFY(writeFile(
            bin + "/" + command, "#!/bin/sh\necho \"" + command + " $# $1\" >> '" + base + "/log'\n", 0755));

    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    CliLaunch launch;
    launch.args = { "check", "-q", "--mount", "--no-filters", mediaOption };
    launch.env = { { "XDG_CONFIG_HOME", base + "/config" }, { "PATH", bin + ":" + originalPath } };
    const CliRun result = runCli(launch);
    QDir::setCurrent(before);
    QVERIFY2(result.exitCode == 0, describe(result).constData());
    QCOMPARE(readAll(base + "/log"), "mount 1 " + argument + "\numount 1 " + argument + "\n");
}

// An interrupt while the mount command runs stops the command and the run.
void CliSignalTest::interruptDuringMount()
{
    const QString sleepPath = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    QVERIFY(!sleepPath.isEmpty());
    QTemporaryDir work(dir.filePath(QStringLiteral("slow-XXXXXX")));
    QVERIFY(work.isValid());
    const QByteArray base = QFile::encodeName(work.path());
    const QByteArray bin = base + "/bin";
    QVERIFY(mkdir(bin.constData(), 0755) == 0);
    QVERIFY(mkdir((base + "/media").constData(), 0755) == 0);
    QVERIFY(writeFile(bin + "/mount",
        "#!/bin/sh\necho $$ > '" + base + "/mount.pid'\nexec '" + QFile::encodeName(sleepPath) + "' 60\n",
        0755));
    QVERIFY(writeFile(bin + "/umount", "#!/bin/sh\necho umount >> '" + base + "/log'\n", 0755));

    CliLaunch launch;
    launch.args = { "check", "--mount", "--media", base + "/media" };
    launch.env = { { "XDG_CONFIG_HOME", base + "/config" }, { "PATH", bin + ":" + originalPath } };
    launch.timeoutMs = 30000;
    pid_t mountPid = 0;
    launch.whileRunning = [&](pid_t pid, const CliRun &) {
        if (mountPid == 0) {
            mountPid = pid_t(readAll(base + "/mount.pid").trimmed().toInt());
            if (mountPid > 0)
                kill(pid, SIGINT);
        }
    };
    const CliRun result = runCli(launch);
    QVERIFY2(mountPid > 0, describe(result).constData());
    QVERIFY2(result.exitCode == 130, describe(result).constData());
    QCOMPARE(result.err, QByteArray("kavu-integrity-cli: interrupted\n"));
    QCOMPARE(result.out, QByteArray());
    // The command got SIGTERM and is gone; nothing was mounted, so nothing unmounted.
    QCOMPARE(kill(mountPid, 0), -1);
    QCOMPARE(errno, ESRCH);
    QVERIFY(!QFile::exists(QFile::decodeName(base + "/log")));
}

void CliSignalTest::realMount()
{
    if (geteuid() != 0)
        QSKIP("a loop mount needs root; this test runs as another user");
    const QString mksquashfs = QStandardPaths::findExecutable(QStringLiteral("mksquashfs"));
    const QString realMount = QStandardPaths::findExecutable(QStringLiteral("mount"));
    if (mksquashfs.isEmpty() || realMount.isEmpty())
        QSKIP("mksquashfs (squashfs-tools) or mount is not installed");
    if (!QFileInfo::exists(QStringLiteral("/dev/loop-control")))
        QSKIP("no loop devices: /dev/loop-control is missing");

    QTemporaryDir work(dir.filePath(QStringLiteral("real-XXXXXX")));
    QVERIFY(work.isValid());
    const QByteArray base = QFile::encodeName(work.path());
    const QByteArray media = base + "/cd rom";
    const QByteArray content = base + "/content";
    const QByteArray image = base + "/media.squashfs";
    QVERIFY(mkdir(media.constData(), 0755) == 0);
    QVERIFY(mkdir(content.constData(), 0755) == 0);
    QVERIFY(writeFile(content + "/gostsums.txt", listOfFiles));
    QCOMPARE(QProcess::execute(mksquashfs,
                 { QFile::decodeName(content), QFile::decodeName(image), QStringLiteral("-noappend"),
                     QStringLiteral("-no-progress"), QStringLiteral("-quiet") }),
        0);
    // mount with one argument looks the media point up in a table of its own.
    const QByteArray fstab = base + "/fstab";
    QVERIFY(
        writeFile(fstab, image + " " + QByteArray(media).replace(" ", "\\040") + " squashfs loop,ro 0 0\n"));
    const QByteArray bin = base + "/bin";
    QVERIFY(mkdir(bin.constData(), 0755) == 0);
    QVERIFY(writeFile(bin + "/mount",
        "#!/bin/sh\nexec '" + QFile::encodeName(realMount) + "' -T '" + fstab + "' \"$@\"\n", 0755));

    const UnmountAtEnd unmounter(media);

    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QFile::decodeName(bin + "/mount"), { QFile::decodeName(media) });
    QVERIFY(probe.waitForFinished(30000));
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP(("the machine refuses the loop mount: " + probe.readAll()).constData());
    QCOMPARE(QProcess::execute(QStringLiteral("umount"), { QFile::decodeName(media) }), 0);
    QVERIFY(!isMounted(media));

    const std::map<QByteArray, QByteArray> env { { "XDG_CONFIG_HOME", base + "/config" },
        { "PATH", bin + ":" + originalPath } };

    // Without --mount the empty media point holds no list.
    {
        const CliRun result = runCli({ "check", "--media", media }, env);
        QVERIFY2(result.exitCode == 3, describe(result).constData());
    }

    // Mounted, read, unmounted before the verification; then interrupted.
    CliLaunch launch;
    launch.args = { "check", "-vv", "-j1", "--mount", "--no-filters", "--media", media };
    launch.env = env;
    launch.timeoutMs = 60000;
    bool mountedDuringVerification = true;
    bool sent = false;
    launch.whileRunning = [&](pid_t pid, const CliRun &run) {
        if (!sent && run.out.contains(": OK\n")) {
            mountedDuringVerification = isMounted(media);
            kill(pid, SIGTERM);
            sent = true;
        }
    };
    const CliRun result = runCli(launch);
    QVERIFY2(sent && result.exitCode == 130, describe(result).constData());
    QCOMPARE(result.out, files + "/a: OK\n");
    QVERIFY(!mountedDuringVerification);
    QVERIFY(!isMounted(media));

    // A mount the table does not know fails with mount's own message.
    QVERIFY(writeFile(fstab, "# nothing\n"));
    const CliRun failed = runCli({ "check", "--mount", "--media", media }, env);
    QVERIFY2(failed.exitCode == 3, describe(failed).constData());
    QVERIFY2(failed.err.startsWith("kavu-integrity-cli: cannot mount '" + media + "': mount: "),
        failed.err.constData());
    QVERIFY(!isMounted(media));
}

// SIGURG, which the program uses to wake its own readers, sent from outside in
// floods while the program writes to readers that are slow and while it hashes:
// nothing is lost and the results are those of a run left alone.
void CliSignalTest::wakeSignalsFromOutside_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("reportToFifo");
    QTest::newRow("check: result lines to a slow reader, while hashing") << QByteArray("check") << false;
    QTest::newRow("check: a report into a slow FIFO") << QByteArray("check") << true;
    QTest::newRow("generate: the list to a slow reader") << QByteArray("generate") << false;
}

void CliSignalTest::wakeSignalsFromOutside()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, reportToFifo);
    QTemporaryDir work(dir.filePath(QStringLiteral("urg-XXXXXX")));
    QVERIFY(work.isValid());
    const QByteArray base = QFile::encodeName(work.path());
    const QByteArray tree = base + "/tree";
    QVERIFY(mkdir(tree.constData(), 0755) == 0);
    QByteArray list;
    for (int i = 0; i < 400; ++i) {
        // Long names: the list generate writes is many times a pipe's buffer.
        const QByteArray file = tree + "/file-" + QByteArray::number(i) + '-' + QByteArray(200, 'n');
        QVERIFY(writeFile(file, QByteArray(4096 + 977 * i, char('a' + i % 26))));
        list += (i % 3 ? digestOf(file) : QByteArray(64, 'e')) + "  " + file + "\n";
    }
    for (int i = 0; i < 6000; ++i)
        list += QByteArray(64, 'f') + "  " + base + "/absent/" + QByteArray::number(i) + "\n";
    QVERIFY(writeFile(base + "/list", list));
    const QByteArray fifo = base + "/report.txt";
    if (reportToFifo)
        QVERIFY(mkfifo(fifo.constData(), 0600) == 0);

    const auto runOnce = [&](bool flood, QByteArray *report) {
        CliLaunch launch;
        if (command == "generate")
            launch.args = { "generate", tree };
        else
            launch.args = { "check", "-v", "--no-filters", "--list", base + "/list" };
        if (reportToFifo)
            launch.args.insert(launch.args.end(), { "--txt", fifo });
        launch.env = { { "XDG_CONFIG_HOME", base + "/config" } };
        const int reader = reportToFifo ? ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        launch.whileRunning = [&](pid_t pid, const CliRun &) {
            for (int i = 0; flood && i < 20; ++i)
                kill(pid, SIGURG);
            char chunk[4096];
            ssize_t n;
            for (int i = 0; reader >= 0 && i < 16 && (n = ::read(reader, chunk, sizeof chunk)) > 0; ++i)
                report->append(chunk, int(n));
            usleep(1000); // a slow reader: the program's writes wait
        };
        CliRun run = runCli(launch);
        if (reader >= 0) {
            char chunk[65536];
            ssize_t n;
            while ((n = ::read(reader, chunk, sizeof chunk)) > 0)
                report->append(chunk, int(n));
            ::close(reader);
        }
        return run;
    };
    QByteArray quietReport, floodedReport;
    const CliRun quiet = runOnce(false, &quietReport);
    const CliRun flooded = runOnce(true, &floodedReport);
    QVERIFY2(quiet.exitCode == (command == "generate" ? 0 : 1), describe(quiet).constData());
    QVERIFY2(flooded.exitCode == quiet.exitCode, describe(flooded).constData());
    QCOMPARE(flooded.err, quiet.err);
    QList<QByteArray> quietLines = quiet.out.split('\n'), floodedLines = flooded.out.split('\n');
    std::sort(quietLines.begin(), quietLines.end());
    std::sort(floodedLines.begin(), floodedLines.end());
    QCOMPARE(floodedLines.size(), quietLines.size());
    QVERIFY(floodedLines == quietLines);
    if (reportToFifo) {
        QVERIFY(quietReport.size() > 300000);
        // The files are listed in the order they were done, under a dated header.
        QList<QByteArray> quietReportLines = quietReport.split('\n'),
                          floodedReportLines = floodedReport.split('\n');
        QCOMPARE(floodedReportLines.size(), quietReportLines.size());
        quietReportLines.removeFirst();
        floodedReportLines.removeFirst();
        std::sort(quietReportLines.begin(), quietReportLines.end());
        std::sort(floodedReportLines.begin(), floodedReportLines.end());
        QVERIFY(floodedReportLines == quietReportLines);
    }
}

QTEST_GUILESS_MAIN(CliSignalTest)
#include "tst_clisignal.moc"
