// Both programs against a libgost.so.2 that has only gost12_hash_file
// (minimalgost.c, over libgcrypt, retrying interrupted reads): this process
// runs with it in place of the project's library and every symbol bound at
// start (LD_BIND_NOW), so a program that needed more would not start. The
// results are right, and Abort in the window and SIGINT to the command line
// end a run soon, in a read that blocks and in the middle of a 3 GiB file.
// The library's directory comes in MINIMAL_GOST_DIR: the results are run
// again with builds of it whose result and errno follow other conventions,
// and must not change.

#include "app/mainwindow.h"
#include "cli/clifixture.h"
#include "engine/rundata.h"
#include "support/blockingfile.h"
#include "support/failingreadfile.h"
#include "support/hangguard.h"
#include "support/runwindow.h"
#include "ui_mainwindow.h"

#include <gcrypt.h>
#include <gost12.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <dirent.h>
#include <dlfcn.h>

namespace
{

// Ending a run in a read must take about one wake (100 ms); this much leaves
// room for a loaded machine and is far below the time the reads would take.
constexpr qint64 endBoundMs = 1000;
constexpr off_t bigSize = off_t(3) << 30;

const char m1[] = "012345678901234567890123456789012345678901234567890123456789012";
const char m1Digest[] = "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500";

// The directory of the minimal library this run uses.
QByteArray minimalGostDir()
{
    return qgetenv("MINIMAL_GOST_DIR");
}

// libgcrypt's digest, whose bytes are in the order of the checksum lists.
QByteArray oracleDigest(const QByteArray &data)
{
    unsigned char digest[32];
    gcry_md_hash_buffer(GCRY_MD_STRIBOG256, digest, data.constData(), size_t(data.size()));
    return QByteArray(reinterpret_cast<const char *>(digest), 32).toHex();
}

// The offset of the descriptor by which process pid reads path, or -1.
qint64 readOffset(pid_t pid, const QByteArray &path)
{
    const QByteArray proc = "/proc/" + QByteArray::number(pid);
    DIR *dir = opendir((proc + "/fd").constData());
    if (!dir)
        return -1;
    qint64 offset = -1;
    while (const dirent *entry = readdir(dir)) {
        char target[4096];
        const ssize_t n = readlinkat(dirfd(dir), entry->d_name, target, sizeof target);
        if (n <= 0 || QByteArray(target, int(n)) != path)
            continue;
        const QByteArray info = readAll(proc + "/fdinfo/" + entry->d_name);
        const QRegularExpression pos(QStringLiteral("^pos:\\s*(\\d+)"), QRegularExpression::MultilineOption);
        offset = pos.match(QString::fromLatin1(info)).captured(1).toLongLong();
    }
    closedir(dir);
    return offset;
}

// Undefined dynamic symbols of a program that come from the platform's libraries.
QStringList platformSymbols(const QString &program)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), { QStringLiteral("-D"), QStringLiteral("--undefined-only"), program });
    if (!nm.waitForFinished(30000) || nm.exitCode() != 0)
        return { QStringLiteral("nm failed on ") + program };
    QStringList found;
    for (const QString &line : QString::fromLatin1(nm.readAllStandardOutput()).split('\n')) {
        const QString symbol = line.simplified().section(' ', -1);
        if (symbol.contains(QLatin1String("gost"), Qt::CaseInsensitive)
            || symbol.contains(QLatin1String("kavu"), Qt::CaseInsensitive))
            found << symbol;
    }
    found.sort();
    return found;
}

} // namespace

class MinimalPlatformTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QByteArray root; // dir, canonical
    QByteArray big; // a sparse 3 GiB file
    testsupport::TracePipeLock tracePipe;
    QByteArray blocking; // a regular file whose read blocks, or empty
    QByteArray noBlockingWhy;

    // The path of the file of the row, or empty when this machine has none (noBlockingWhy says why).
    QByteArray slowFile(const QByteArray &kind) const { return kind == "blocks" ? blocking : big; }

    // True once the reader is inside the file: blocked in its read, or a
    // good way into the big one.
    static bool insideTheFile(pid_t pid, const QByteArray &path, const QByteArray &kind)
    {
        const qint64 offset = readOffset(pid, path);
        return kind == "blocks" ? offset >= 0 : offset >= (qint64(64) << 20);
    }

private slots:
    void initTestCase();
    void onlyTheDeclaredCalls();
    void commandLineResults();
    void interruptCommandLine_data();
    void interruptCommandLine();
    void windowResults();
    void readErrorResults();
    void abortWindowRun_data() { interruptCommandLine_data(); }
    void abortWindowRun();
    void cleanup();
};

void MinimalPlatformTest::initTestCase()
{
    QVERIFY(dir.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()) + "/config");
    root = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
    big = root + "/big";
    QVERIFY(makeSparseFile(big, bigSize));
    gcry_check_version(nullptr);
    QCOMPARE(oracleDigest(m1), QByteArray(m1Digest));

    blocking = testsupport::blockingRegularFile(tracePipe, &noBlockingWhy);
}

void MinimalPlatformTest::cleanup()
{
    resetAll();
}

void MinimalPlatformTest::onlyTheDeclaredCalls()
{
    // This process hashes through the minimal library, not the project's.
    Dl_info found {};
    QVERIFY(dladdr(reinterpret_cast<void *>(&gost12_hash_file), &found) != 0);
    QVERIFY(!minimalGostDir().isEmpty());
    QCOMPARE(QFileInfo(QFile::decodeName(found.dli_fname)).canonicalPath(),
        QFileInfo(QFile::decodeName(minimalGostDir())).canonicalFilePath());
    QVERIFY(!dlsym(RTLD_DEFAULT, "gost12_hash_file_cancellable"));
    QCOMPARE(qgetenv("LD_BIND_NOW"), QByteArray("1"));

    const QStringList gostOnly { QStringLiteral("gost12_hash_file") };
    QCOMPARE(platformSymbols(QStringLiteral(CLI_PATH)), gostOnly);
    // The window takes kavuInit and the help menu's constructor too.
    const QStringList window = platformSymbols(QStringLiteral(WINDOW_PATH));
    QCOMPARE(window.filter(QStringLiteral("gost")), gostOnly);
    QCOMPARE(window.size(), 3);
    QVERIFY(!window.filter(QStringLiteral("kavuInit")).isEmpty());
    QVERIFY(!window.filter(QStringLiteral("KavuHelpMenuC1")).isEmpty());

    // The command line, started with every symbol bound, finds the minimal library.
    CliLaunch launch;
    launch.args = { "--version" };
    launch.env = { { "LD_TRACE_LOADED_OBJECTS", "1" } };
    const CliRun traced = runCli(launch);
    QVERIFY2(
        traced.out.contains("libgost.so.2 => " + minimalGostDir() + "/libgost.so.2"), traced.out.constData());
}

void MinimalPlatformTest::commandLineResults()
{
    const QByteArray files = root + "/cli";
    QVERIFY(mkdir(files.constData(), 0755) == 0);
    QByteArray large(1 << 20, '\0');
    for (int i = 0; i < large.size(); ++i)
        large[i] = char((unsigned(i) * 7919u) >> 3);
    large += "tail";
    QVERIFY(writeFile(files + "/m1", m1));
    QVERIFY(writeFile(files + "/large", large));
    QVERIFY(writeFile(files + "/changed", "now\n"));
    QVERIFY(mkdir((files + "/directory").constData(), 0755) == 0);
    const QByteArray list = QByteArray(m1Digest) + "  " + files + "/m1\n" + oracleDigest(large) + "  " + files
        + "/large\n" + oracleDigest("before\n") + "  " + files + "/changed\n" + QByteArray(64, 'a') + "  "
        + files + "/absent\n" + QByteArray(64, 'b') + "  " + files + "/directory\n";
    QVERIFY(writeFile(files + "/list", list));

    CliLaunch launch;
    launch.args = { "check", "-v", "--no-filters", "--list", files + "/list" };
    const CliRun run = runCli(launch);
    QVERIFY2(run.exitCode == 1, describe(run).constData());
    QList<QByteArray> lines = run.out.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    const QByteArray summary = lines.takeLast();
    std::sort(lines.begin(), lines.end());
    const QList<QByteArray> expected { files + "/absent: NOT FOUND", files + "/changed: MODIFIED",
        files + "/directory: ERROR (Is a directory)", files + "/large: OK", files + "/m1: OK" };
    QCOMPARE(lines, expected);
    QCOMPARE(summary,
        QByteArray("listed 5, dropped 0, checked 5: 2 intact, 1 modified, 1 not found, 1 error, 0 malformed "
                   "lines; list not verified"));
}

void MinimalPlatformTest::interruptCommandLine_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("a read that blocks") << QByteArray("blocks");
    QTest::newRow("the middle of a 3 GiB file") << QByteArray("big");
}

void MinimalPlatformTest::interruptCommandLine()
{
    QFETCH(QByteArray, kind);
    const QByteArray path = slowFile(kind);
    if (path.isEmpty())
        QSKIP(noBlockingWhy.constData());
    const QByteArray list = root + "/interrupt-" + kind;
    QVERIFY(writeFile(list, QByteArray(64, '0') + "  " + path + "\n"));

    CliLaunch launch;
    launch.args = { "check", "-j1", "--no-filters", "--list", list };
    launch.timeoutMs = 60000;
    QElapsedTimer sinceSignal;
    launch.whileRunning = [&](pid_t pid, const CliRun &) {
        if (!sinceSignal.isValid() && insideTheFile(pid, path, kind)) {
            kill(pid, SIGINT);
            sinceSignal.start();
        }
    };
    const CliRun run = runCli(launch);
    QVERIFY2(sinceSignal.isValid(), describe(run).constData());
    const qint64 ended = sinceSignal.elapsed();
    qInfo("the command line ended %lld ms after SIGINT", ended);
    QVERIFY2(run.exitCode == 130, describe(run).constData());
    QCOMPARE(run.err, QByteArray("kavu-integrity-cli: interrupted\n"));
    QVERIFY2(ended < endBoundMs, QByteArray::number(ended).constData());
}

void MinimalPlatformTest::windowResults()
{
    const QByteArray media = root + "/media";
    QVERIFY(mkdir(media.constData(), 0755) == 0);
    QVERIFY(writeFile(media + "/m1", m1));
    QVERIFY(writeFile(media + "/changed", "now\n"));
    QVERIFY(writeFile(media + "/gostsums.txt",
        QByteArray(m1Digest) + "  " + media + "/m1\n" + oracleDigest("before\n") + "  " + media + "/changed\n"
            + QByteArray(64, 'a') + "  " + media + "/absent\n"));

    MainWindow window;
    prepareRun(window, QFile::decodeName(media), QString());
    window.show();
    HangGuard guard(60);
    QTest::mouseClick(window.ui->startToolButton, Qt::LeftButton); // returns when the run has ended
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Check complete"));
    QCOMPARE(OK_files.size(), size_t(1));
    QCOMPARE(QByteArray(OK_files.front()->fileName), media + "/m1");
    QCOMPARE(QByteArray(OK_files.front()->curSum, 64), QByteArray(m1Digest));
    QCOMPARE(int_err_files.size(), size_t(1));
    QCOMPARE(QByteArray(int_err_files.front()->curSum, 64), oracleDigest("now\n"));
    QCOMPARE(not_exists_files.size(), size_t(1));
    QCOMPARE(err_files.size(), size_t(0));
    window.tableModel.setFileList(nullptr);
}

void MinimalPlatformTest::readErrorResults()
{
    // A file that opens and then fails its reads past 64 KiB, as over a bad sector.
    const QByteArray mountPoint = root + "/bad-sector";
    QVERIFY(mkdir(mountPoint.constData(), 0755) == 0);
    const FailingReadFile failing(mountPoint, 1 << 20, 1 << 16);
    if (!failing.problem().isEmpty())
        QSKIP(failing.problem().constData());
    const QByteArray path = failing.path();

    // What this library does with it, for the record: the programs take none of it.
    {
        const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        unsigned char digest[32];
        memset(digest, 0x5a, sizeof digest);
        errno = 0;
        const int result = gost12_hash_file(fd, 32768, digest);
        const int error = errno;
        const off_t offset = lseek(fd, 0, SEEK_CUR);
        close(fd);
        const bool written = QByteArray(reinterpret_cast<const char *>(digest), 32) != QByteArray(32, 0x5a);
        qInfo("on a read error the library returns %d, errno %d (%s), leaves the offset at %lld of %d bytes "
              "and %s the digest buffer",
            result, error, strerror(error), (long long)offset, 1 << 20,
            written ? "writes" : "does not write");
    }

    const QByteArray media = root + "/read-error";
    QVERIFY(mkdir(media.constData(), 0755) == 0);
    QVERIFY(writeFile(media + "/m1", m1));
    QVERIFY(writeFile(media + "/gostsums.txt",
        QByteArray(m1Digest) + "  " + media + "/m1\n" + QByteArray(64, 'c') + "  " + path + "\n"));

    CliLaunch launch;
    launch.args = { "check", "-v", "--no-filters", "--list", media + "/gostsums.txt" };
    const CliRun run = runCli(launch);
    QVERIFY2(run.exitCode == 2, describe(run).constData());
    QVERIFY2(run.out.contains(path + ": ERROR (Input/output error)\n"), run.out.constData());
    QVERIFY2(run.out.contains(media + "/m1: OK\n"), run.out.constData());

    MainWindow window;
    prepareRun(window, QFile::decodeName(media), QString());
    window.show();
    HangGuard guard(60);
    QTest::mouseClick(window.ui->startToolButton, Qt::LeftButton);
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Check complete"));
    QCOMPARE(OK_files.size(), size_t(1));
    QCOMPARE(err_files.size(), size_t(1));
    QCOMPARE(QByteArray(err_files.front()->fileName), path);
    QCOMPARE(err_files.front()->error, EIO);
    QVERIFY(!err_files.front()->curSum);
    QCOMPARE(int_err_files.size() + not_exists_files.size(), size_t(0));
    window.tableModel.setFileList(nullptr);
}

void MinimalPlatformTest::abortWindowRun()
{
    QFETCH(QByteArray, kind);
    const QByteArray path = slowFile(kind);
    if (path.isEmpty())
        QSKIP(noBlockingWhy.constData());
    const QByteArray media = root + "/abort-" + kind;
    QVERIFY(mkdir(media.constData(), 0755) == 0);
    QVERIFY(writeFile(media + "/gostsums.txt", QByteArray(64, '0') + "  " + path + "\n"));

    MainWindow window;
    prepareRun(window, QFile::decodeName(media), QString());
    window.show();
    HangGuard guard(60);
    const qint64 ended = runAbortingWhen(window, [&] { return insideTheFile(getpid(), path, kind); });
    QVERIFY(ended >= 0);
    qInfo("the run ended %lld ms after Abort", ended);
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Verifycation aborted by user"));
    // The digest of what was read before the abort is not taken as the file's.
    QCOMPARE(files.size(), size_t(1));
    QCOMPARE(files.front()->state.load(), int(StateVerifying));
    QVERIFY(!files.front()->curSum);
    QCOMPARE(int_err_files.size() + OK_files.size(), size_t(0));
    QVERIFY2(ended < endBoundMs, QByteArray::number(ended).constData());
    window.tableModel.setFileList(nullptr);
}

KAVU_TRACEFS_TEST_MAIN(MinimalPlatformTest, QApplication)

#include "tst_minimalplatform.moc"
