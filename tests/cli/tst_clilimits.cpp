// The command line under real process limits: with no thread to spare it still
// checks and generates (on the threads it has, at least its own), under an
// address-space limit it either finishes or says it ran out of memory with
// status 3, and under a file-size limit that a report, a list or a page outgrows
// it says that the file is too large, with status 3, keeps the previous file and
// leaves no temporary one; it never dies on an uncaught exception or a signal.

#include "clifixture.h"
#include "support/hangguard.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <sys/stat.h>

namespace
{

using Paths = std::vector<QByteArray>;

// Runs the program under the limit.
Paths withLimit(const QByteArray &option)
{
    return { "/usr/bin/prlimit", option, "--" };
}

// Runs the program under the limit as a user that owns no other process here (a
// number no account uses, taken from this test's process id so that two runs of
// the suite at once do not share it), so that a process limit of n leaves it
// n - 1 threads besides its main one.
Paths withLimitAsAnotherUser(const QByteArray &option)
{
    const QByteArray user = QByteArray::number(2000000 + qint64(getpid()));
    return { "/usr/bin/prlimit", option, "--", "/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user,
        "--clear-groups", "--" };
}

// Why the program cannot be run as another user here, or null.
const char *noAnotherUser()
{
    if (geteuid() != 0)
        return "running as another user needs root";
    if (access("/usr/bin/setpriv", X_OK) != 0)
        return "setpriv (util-linux) is needed";
    return nullptr;
}

} // namespace

class CliLimitsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fewThreads_data();
    void fewThreads();
    void addressSpaceLimits();
    void fileSizeLimit_data();
    void fileSizeLimit();

private:
    CliRun cli(const Paths &args, const Paths &prefix, int timeoutMs = 60000);

    QTemporaryDir dir;
    QByteArray root;
    QByteArray list;
};

void CliLimitsTest::initTestCase()
{
    if (access("/usr/bin/prlimit", X_OK) != 0)
        QSKIP("prlimit (util-linux) is needed");
    QVERIFY(dir.isValid());
    root = QFile::encodeName(dir.path());
    QVERIFY(chmod(root.constData(), 0755) == 0); // readable by the other user
    QVERIFY(mkdir((root + "/media").constData(), 0755) == 0);
    QVERIFY(mkdir((root + "/out").constData(), 0777) == 0 && chmod((root + "/out").constData(), 0777) == 0);
    for (int i = 0; i < 40; ++i) {
        const QByteArray path = root + "/file-" + QByteArray::number(i);
        QVERIFY(writeFile(path, QByteArray(1000 + 977 * i, char('a' + i % 26))));
        list += digestOf(path) + ' ' + path + '\n';
    }
    QVERIFY(writeFile(root + "/media/gostsums.txt", list));
}

CliRun CliLimitsTest::cli(const Paths &args, const Paths &prefix, int timeoutMs)
{
    CliLaunch launch;
    launch.prefix = prefix;
    launch.args = args;
    launch.env = { { "XDG_CONFIG_HOME", root + "/out/config" } };
    // LeakSanitizer needs a thread of its own at exit, which a process limit
    // of one denies; leaks are checked by the other tests.
    if (HangGuard::sanitized())
        launch.env["ASAN_OPTIONS"] = qgetenv("ASAN_OPTIONS") + ":detect_leaks=0";
    launch.timeoutMs = timeoutMs;
    return runCli(launch);
}

void CliLimitsTest::fewThreads_data()
{
    QTest::addColumn<QByteArray>("limit");
    QTest::newRow("no thread besides the main one") << QByteArray("--nproc=1");
    QTest::newRow("two more threads") << QByteArray("--nproc=3");
}

void CliLimitsTest::fewThreads()
{
    if (const char *why = noAnotherUser())
        QSKIP(why);
    QFETCH(QByteArray, limit);
    const CliRun check
        = cli({ "check", "-j8", "--no-filters", "--media", root + "/media" }, withLimitAsAnotherUser(limit));
    QVERIFY2(check.exitCode == 0, describe(check).constData());
    QVERIFY2(check.out.endsWith(summary(40, 40, 0, 0, 0)), describe(check).constData());

    const QByteArray output = root + "/out/generated-" + limit.mid(8) + ".txt";
    Paths args = { "generate", "-j8", "-o", output };
    for (int i = 0; i < 40; ++i)
        args.push_back(root + "/file-" + QByteArray::number(i));
    const CliRun generate = cli(args, withLimitAsAnotherUser(limit));
    QVERIFY2(generate.exitCode == 0, describe(generate).constData());
    QList<QByteArray> expected = list.split('\n'), generated = readAll(output).split('\n');
    std::sort(expected.begin(), expected.end());
    std::sort(generated.begin(), generated.end());
    QCOMPARE(generated, expected);
}

// From a limit too small to read a long list up to one that lets it through,
// every run ends with a verdict of its own.
void CliLimitsTest::addressSpaceLimits()
{
    if (HangGuard::sanitized())
        QSKIP("a sanitizer's runtime cannot work under an address-space limit");
    QByteArray longList;
    for (int i = 0; i < 300000; ++i)
        longList += QByteArray(64, 'a') + ' ' + root + "/absent/" + QByteArray::number(i) + '\n';
    QVERIFY(mkdir((root + "/long").constData(), 0755) == 0);
    QVERIFY(writeFile(root + "/long/gostsums.txt", longList));

    int outOfMemory = 0, completed = 0;
    for (int megabytes = 32; megabytes <= 4096; megabytes *= 2) {
        const QByteArray limit = "--as=" + QByteArray::number(qint64(megabytes) << 20);
        if (cli({ "--version" }, withLimit(limit)).exitCode != 0)
            continue; // too small for the program to start at all
        for (const QByteArray jobs : { "-j2", "-j1024" }) {
            const CliRun run
                = cli({ "check", jobs, "--no-filters", "--media", root + "/long" }, withLimit(limit));
            qInfo("%5d MiB %s: exit %d %s", megabytes, jobs.constData(), run.exitCode,
                run.err.trimmed().right(40).constData());
            QVERIFY2(run.signal == 0 && !run.timedOut, describe(run).constData());
            if (run.exitCode == 3) {
                QVERIFY2(run.err.contains("out of memory") || run.err.endsWith(": Cannot allocate memory\n"),
                    describe(run).constData());
                ++outOfMemory;
            } else {
                QVERIFY2(run.exitCode == 2, describe(run).constData());
                QVERIFY2(run.out.endsWith(summary(300000, 0, 0, 300000, 0)), describe(run).constData());
                ++completed;
            }
        }
    }
    QVERIFY2(outOfMemory > 0, "no limit was small enough to run out of memory");
    QVERIFY2(completed > 0, "no limit was large enough to finish");
}

void CliLimitsTest::fileSizeLimit_data()
{
    QTest::addColumn<QByteArray>("name"); // of the file written
    QTest::addColumn<Paths>("args"); // @OUT@ is the file
    QTest::addColumn<QByteArray>("complaint"); // before ": File too large"

    // 40 files and 2,000 long names that are not found: every report outgrows 16 KiB.
    const QByteArray check = "check --status --no-filters --list " + root + "/big.txt";
    const auto words = [](const QByteArray &line) {
        Paths paths;
        for (const QByteArray &word : line.split(' '))
            paths.push_back(word);
        return paths;
    };
    QTest::newRow("text report") << QByteArray("r.txt") << words(check + " --txt=@OUT@")
                                 << QByteArray("cannot write report '@OUT@'");
    QTest::newRow("HTML report") << QByteArray("r.html") << words(check + " --html=@OUT@")
                                 << QByteArray("cannot write report '@OUT@'");
    QTest::newRow("XML report") << QByteArray("r.xml") << words(check + " --xml=@OUT@")
                                << QByteArray("cannot write report '@OUT@'");
    QTest::newRow("JSON report") << QByteArray("r.json") << words(check + " --json=@OUT@")
                                 << QByteArray("cannot write report '@OUT@'");
    QTest::newRow("generated list") << QByteArray("list.txt") << words("generate -o @OUT@ " + root + "/tree")
                                    << QByteArray("cannot write '@OUT@'");
    QTest::newRow("summary page") << QByteArray("page.html")
                                  << words("summarize --html=@OUT@ " + root + "/report.json")
                                  << QByteArray("cannot write report '@OUT@'");
}

void CliLimitsTest::fileSizeLimit()
{
    QFETCH(QByteArray, name);
    QFETCH(Paths, args);
    QFETCH(QByteArray, complaint);

    const QByteArray big = root + "/big.txt";
    if (!QFile::exists(QFile::decodeName(big))) {
        QByteArray listed = list;
        for (int i = 0; i < 2000; ++i)
            listed += QByteArray(64, '0') + ' ' + root + "/not-there/with-a-rather-long-name-"
                + QByteArray::number(i) + '\n';
        QVERIFY(writeFile(big, listed));
        QVERIFY(mkdir((root + "/tree").constData(), 0755) == 0);
        for (int i = 0; i < 300; ++i)
            QVERIFY(writeFile(
                root + "/tree/with-a-rather-long-name-" + QByteArray::number(i), QByteArray::number(i)));
        const CliRun json
            = cli({ "check", "--no-filters", "--list", big, "--json=" + root + "/report.json" }, {});
        QVERIFY2(json.exitCode == 2, describe(json).constData());
    }

    QTemporaryDir outDir;
    QVERIFY(outDir.isValid());
    const QByteArray out = QFile::encodeName(outDir.path()) + '/' + name;
    const QByteArray previous = "the previous file\n";
    QVERIFY(writeFile(out, previous));
    for (QByteArray &arg : args)
        arg.replace("@OUT@", out);

    // Unlimited, the file is written and outgrows the limit below.
    const CliRun unlimited = cli(args, {});
    QVERIFY2(unlimited.exitCode != 3 && unlimited.signal == 0, describe(unlimited).constData());
    QVERIFY2(QFileInfo(QFile::decodeName(out)).size() > 16384, describe(unlimited).constData());
    QVERIFY(writeFile(out, previous));

    const CliRun limited = cli(args, withLimit("--fsize=16384"));
    QVERIFY2(limited.signal == 0 && limited.exitCode == 3, describe(limited).constData());
    const QByteArray line = "kavu-integrity-cli: " + complaint.replace("@OUT@", out) + ": File too large\n";
    QVERIFY2(limited.err.count(line) == 1, describe(limited).constData());
    QCOMPARE(readAll(out), previous);
    QCOMPARE(entriesOf(outDir.path()), QStringList { QString::fromLatin1(name) });
}

QTEST_GUILESS_MAIN(CliLimitsTest)
#include "tst_clilimits.moc"
