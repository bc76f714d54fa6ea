// A report reaches the disk before it replaces the previous one: the command
// line, run with a preloaded library that logs its fsync, rename and link
// calls, syncs the new file of every report before the rename or link that
// installs it, and the directory after it. A sync that fails (EIO) fails the report:
// the run ends with status 3 and says why, the previous report stays as it
// was and no temporary file is left.

#include "clifixture.h"
#include "support/preload.h"

#include <QDir>
#include <QtTest>

namespace
{

using Args = std::vector<QByteArray>;

// One call the preloaded library logged: its name, its paths and its outcome
// (0 or the errno).
struct Call {
    QByteArray name;
    QList<QByteArray> paths;
    // Stays -1 until a line is parsed, so an unset call matches neither success nor an errno.
    int outcome = -1;
};

// Reads the log in its own order, so an index in the result tells which call was logged earlier. A
// line is split at its tabs: the first field is the name, the last the outcome, and what is left
// between them the paths, one for a sync and two for a rename.
QList<Call> callsIn(const QByteArray &log)
{
    QList<Call> calls;
    for (const QByteArray &line : readAll(log).split('\n')) {
        QList<QByteArray> fields = line.split('\t');
        // Drops the empty piece that split() leaves after the last line feed, and a line with no
        // path between name and outcome.
        if (fields.size() < 3)
            continue;
        Call call;
        call.name = fields.takeFirst();
        call.outcome = fields.takeLast().toInt();
        call.paths = fields;
        calls << call;
    }
    return calls;
}

bool isSync(const Call &call)
{
    return call.name == "fsync" || call.name == "fdatasync";
}

// Text for the failure messages, so that a failed check shows the whole sequence of calls.
QByteArray listed(const QList<Call> &calls)
{
    QByteArray text = "calls:\n";
    for (const Call &call : calls)
        text += call.name + ' ' + call.paths.join(' ') + " -> " + QByteArray::number(call.outcome) + '\n';
    return text;
}

} // namespace

class CliReportSyncTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the first test and skips them all if it fails.
    void initTestCase();
    void reportIsSyncedBeforeItsRename_data();
    void reportIsSyncedBeforeItsRename();
    void failedSyncFailsTheReport();

private:
    CliRun check(const ListedTree &tree, const Args &reports, const std::map<QByteArray, QByteArray> &env);

    // One configuration directory for all runs, so the settings of the user who runs the tests
    // play no part.
    QTemporaryDir configDir;
};

void CliReportSyncTest::initTestCase()
{
    QVERIFY(configDir.isValid());
}

CliRun CliReportSyncTest::check(
    const ListedTree &tree, const Args &reports, const std::map<QByteArray, QByteArray> &env)
{
    CliLaunch launch;
    launch.args = { "check", "--no-filters", "--media", tree.media() };
    launch.args.insert(launch.args.end(), reports.begin(), reports.end());
    launch.env = env;
    // Set after the caller's entries are copied, so these two win over the same names in env.
    launch.env["XDG_CONFIG_HOME"] = QFile::encodeName(configDir.path());
    launch.env["LD_PRELOAD"] = preloadList(SYNC_SHIM_PATH);
    return runCli(launch);
}

void CliReportSyncTest::reportIsSyncedBeforeItsRename_data()
{
    QTest::addColumn<QByteArray>("option");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("previous");
    QTest::newRow("new text report") << QByteArray("--txt") << QByteArray("r.txt") << false;
    QTest::newRow("text report replaced") << QByteArray("--txt") << QByteArray("r.txt") << true;
    QTest::newRow("HTML report replaced") << QByteArray("--html") << QByteArray("r.html") << true;
    QTest::newRow("XML report replaced") << QByteArray("--xml") << QByteArray("r.xml") << true;
}

void CliReportSyncTest::reportIsSyncedBeforeItsRename()
{
    QFETCH(QByteArray, option);
    QFETCH(QByteArray, name);
    QFETCH(bool, previous);
    ListedTree tree;
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll({ { "a", Intact }, { "b", Intact } }));
    const QByteArray reports = tree.root + "/reports";
    QVERIFY(QDir().mkdir(QFile::decodeName(reports)));
    const QByteArray report = reports + '/' + name;
    if (previous)
        QVERIFY(writeFile(report, "previous report\n"));
    const QByteArray log = tree.root + "/calls.log";

    const CliRun run = check(tree, { option, report }, { { "KAVU_SYNC_LOG", log } });
    QVERIFY2(run.exitCode == 0, describe(run).constData());
    QCOMPARE(run.out, summary(2, 2, 0, 0, 0));
    const QByteArray written = readAll(report);
    QVERIFY2(written.contains(tree.path("a")), written.constData());
    QCOMPARE(entriesOf(QFile::decodeName(reports)), QStringList { QString::fromLatin1(name) });

    const QList<Call> calls = callsIn(log);
    const QByteArray said = listed(calls);
    // The call that puts the report at its name: a rename, or the link of an
    // unnamed file. A rename of a name just linked installs that linked file.
    int renamed = -1;
    for (int i = 0; i < calls.size(); ++i) {
        const Call &call = calls.at(i);
        if ((call.name.startsWith("rename") || call.name == "linkat") && call.paths.size() == 2
            && call.paths.at(1) == report && call.outcome == 0) {
            QVERIFY2(renamed < 0, said.constData());
            renamed = i;
        }
    }
    QVERIFY2(renamed >= 0, said.constData());
    QByteArray temporary = calls.at(renamed).paths.at(0);
    int madeAt = renamed;
    if (renamed > 0 && calls.at(renamed - 1).name == "linkat" && calls.at(renamed - 1).paths.size() == 2
        && calls.at(renamed - 1).paths.at(1) == temporary) {
        madeAt = renamed - 1;
        temporary = calls.at(madeAt).paths.at(0);
    }
    QVERIFY2(temporary.startsWith(reports + '/') && temporary != report, said.constData());
    const auto synced = [&](const QByteArray &path, int from, int to) {
        for (int i = from; i < to; ++i) {
            // Done, or not offered by the file system (EINVAL).
            const Call &call = calls.at(i);
            if (isSync(call) && call.paths == QList<QByteArray> { path }
                && (call.outcome == 0 || call.outcome == EINVAL))
                return true;
        }
        return false;
    };
    QVERIFY2(synced(temporary, 0, madeAt),
        ("no sync of " + temporary + " before its rename; " + said).constData());
    QVERIFY2(synced(reports, renamed + 1, calls.size()),
        ("no sync of " + reports + " after the rename; " + said).constData());
}

void CliReportSyncTest::failedSyncFailsTheReport()
{
    ListedTree tree;
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll({ { "a", Intact }, { "b", Intact } }));
    // Each report in a directory of its own, by which the text report's new file
    // is told from the HTML report's.
    const QByteArray reports = tree.root + "/reports";
    QVERIFY(QDir().mkpath(QFile::decodeName(reports + "/txt")));
    QVERIFY(QDir().mkpath(QFile::decodeName(reports + "/html")));
    const QByteArray txt = reports + "/txt/r.txt", html = reports + "/html/r.html";
    const QByteArray previous = "previous report\n";
    QVERIFY(writeFile(txt, previous));
    const QByteArray log = tree.root + "/calls.log";

    // The text report's new file cannot be synced; the HTML report's can.
    const CliRun run = check(tree, { "--txt", txt, "--html", html },
        { { "KAVU_SYNC_LOG", log }, { "KAVU_SYNC_FAIL", reports + "/txt/" } });
    QVERIFY2(run.exitCode == 3, describe(run).constData());
    QCOMPARE(run.err, "kavu-integrity-cli: cannot write report '" + txt + "': Input/output error\n");
    QCOMPARE(run.out, summary(2, 2, 0, 0, 0));
    QCOMPARE(readAll(txt), previous);
    QVERIFY(readAll(html).endsWith("</body></html>"));
    QCOMPARE(entriesOf(QFile::decodeName(reports + "/txt")), QStringList { "r.txt" });
    QCOMPARE(entriesOf(QFile::decodeName(reports + "/html")), QStringList { "r.html" });

    const QList<Call> calls = callsIn(log);
    const QByteArray said = listed(calls);
    bool failed = false;
    for (const Call &call : calls) {
        failed |= isSync(call) && call.outcome == EIO && call.paths.value(0).startsWith(reports + "/txt/");
        QVERIFY2(!((call.name.startsWith("rename") || call.name == "linkat") && call.paths.value(1) == txt),
            said.constData());
    }
    QVERIFY2(failed, said.constData());
}

QTEST_GUILESS_MAIN(CliReportSyncTest)
#include "tst_clireportsync.moc"
