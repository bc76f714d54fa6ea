// kavu-integrity-cli check on real trees: the exit status of every outcome,
// the lines of the printing modes (default, -v, --quiet, --status), the
// failures that end a run with status 3, the filter lists that start from the
// built-in ones (the window's saved ones with --window-filters) and are changed
// by options, and the progress line that shows only on a terminal.

#include "clifixture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

using Entries = std::vector<ListedEntry>;
using Args = std::vector<QByteArray>;
using Tree = ListedTree;

QList<QByteArray> sortedLines(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The result lines of the entries that are not intact, in no particular order.
QByteArray problemLines(const Tree &tree, const Entries &entries)
{
    QByteArray lines;
    for (const ListedEntry &entry : entries) {
        if (entry.kind != Intact)
            lines += tree.resultLine(entry);
    }
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(Args)

class CliCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exitStatus_data();
    void exitStatus();
    void verbosity_data();
    void verbosity();
    void failures();
    void listThroughAnotherUsersLink();
    void reportFailure();
    void unwritableReportRefusedAtOnce_data();
    void unwritableReportRefusedAtOnce();
    void defaultFilters();
    void savedSettings_data();
    void savedSettings();
    void progressOnTerminalOnly();

private:
    CliRun check(const Args &args, int timeoutMs = 60000, bool onTerminal = false);
    CliRun checkWithStore(const QString &store, const Args &args);

    QTemporaryDir configDir;
    QByteArray configHome;
};

void CliCheckTest::initTestCase()
{
    QVERIFY(configDir.isValid());
    configHome = QFile::encodeName(configDir.path());
}

CliRun CliCheckTest::check(const Args &args, int timeoutMs, bool onTerminal)
{
    CliLaunch launch;
    launch.args = { "check" };
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.env = { { "XDG_CONFIG_HOME", configHome } };
    launch.timeoutMs = timeoutMs;
    launch.stderrOnTerminal = onTerminal;
    return runCli(launch);
}

// A check whose window settings live in the config home store.
CliRun CliCheckTest::checkWithStore(const QString &store, const Args &args)
{
    Args all { "check" };
    all.insert(all.end(), args.begin(), args.end());
    return runCli(all, { { "XDG_CONFIG_HOME", QFile::encodeName(store) } });
}

void CliCheckTest::exitStatus_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("summaryLine");

    QTest::newRow("all intact") << Entries { { "a", Intact }, { "b", Intact } } << 0
                                << summary(2, 2, 0, 0, 0);
    QTest::newRow("empty list: nothing checked") << Entries {} << 4 << summary(0, 0, 0, 0, 0);
    QTest::newRow("one modified") << Entries { { "a", Intact }, { "b", Modified } } << 1
                                  << summary(2, 1, 1, 0, 0);
    QTest::newRow("one not found") << Entries { { "a", Intact }, { "b", Missing } } << 2
                                   << summary(2, 1, 0, 1, 0);
    QTest::newRow("one error") << Entries { { "a", Intact }, { "dir", Directory } } << 2
                               << summary(2, 1, 0, 0, 1);
    QTest::newRow("not found and error")
        << Entries { { "gone", Missing }, { "dir", Directory } } << 2 << summary(2, 0, 0, 1, 1);
    QTest::newRow("modified outranks the others")
        << Entries { { "a", Intact }, { "b", Modified }, { "gone", Missing }, { "dir", Directory } } << 1
        << summary(4, 1, 1, 1, 1);
}

void CliCheckTest::exitStatus()
{
    QFETCH(Entries, entries);
    QFETCH(int, status);
    QFETCH(QByteArray, summaryLine);
    Tree tree;
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll(entries));
    QVERIFY(tree.writeList());
    const QByteArray problems = problemLines(tree, entries);

    const CliRun result = check({ "--no-filters", "--media", tree.media() });
    QVERIFY2(result.exitCode == status, describe(result).constData());
    QVERIFY2(result.out.endsWith(summaryLine), result.out.constData());
    QCOMPARE(sortedLines(result.out.left(result.out.size() - summaryLine.size())), sortedLines(problems));
    QCOMPARE(result.err, QByteArray()); // not a terminal: no progress

    // Quiet prints the problem lines alone and keeps the status; one worker
    // gives the same outcome.
    const CliRun quiet = check({ "-q", "--jobs=1", "--no-filters", "--media=" + tree.media() });
    QVERIFY2(quiet.exitCode == status, describe(quiet).constData());
    QCOMPARE(sortedLines(quiet.out), sortedLines(problems));
    QCOMPARE(quiet.err, QByteArray());

    const CliRun statusOnly = check({ "--status", "--no-filters", "--media", tree.media() });
    QVERIFY2(statusOnly.exitCode == status, describe(statusOnly).constData());
    QCOMPARE(statusOnly.out, QByteArray());
    QCOMPARE(statusOnly.err, QByteArray());
}

// The printing modes over one tree with a file in each state: the problem
// lines and the summary by default, every file with -v (-vv and a repeated
// --verbose are the same), the problem lines alone with --quiet, nothing with
// --status (which wins over --quiet).
void CliCheckTest::verbosity_data()
{
    QTest::addColumn<Args>("options");
    QTest::addColumn<bool>("intactLines");
    QTest::addColumn<bool>("problemLines");
    QTest::addColumn<bool>("summaryLine");

    QTest::newRow("default") << Args {} << false << true << true;
    QTest::newRow("-v") << Args { "-v" } << true << true << true;
    QTest::newRow("-vv") << Args { "-vv" } << true << true << true;
    QTest::newRow("--verbose --verbose") << Args { "--verbose", "--verbose" } << true << true << true;
    QTest::newRow("-q") << Args { "-q" } << false << true << false;
    QTest::newRow("--quiet") << Args { "--quiet" } << false << true << false;
    QTest::newRow("--status") << Args { "--status" } << false << false << false;
    QTest::newRow("--quiet --status") << Args { "--quiet", "--status" } << false << false << false;
    QTest::newRow("--status -q") << Args { "--status", "-q" } << false << false << false;
}

void CliCheckTest::verbosity()
{
    QFETCH(Args, options);
    QFETCH(bool, intactLines);
    QFETCH(bool, problemLines);
    QFETCH(bool, summaryLine);
    Tree tree;
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll({ { "a b", Intact }, { "\xd0\xb6\xd1\x83\xd0\xba", Modified }, { "gone", Missing },
        { "dir", Directory }, { "c\xff", Intact } }));

    const QByteArray notIntact = tree.path("\xd0\xb6\xd1\x83\xd0\xba") + ": MODIFIED\n" + tree.path("gone")
        + ": NOT FOUND\n" + tree.path("dir") + ": ERROR (Is a directory)\n";
    // A name that is not valid UTF-8 is printed escaped, its line marked by a
    // leading backslash.
    const QByteArray intact = tree.path("a b") + ": OK\n" + "\\" + tree.path("c") + "\\xff: OK\n";
    const QByteArray total = summary(5, 2, 1, 1, 1);

    Args args = options;
    args.insert(args.end(), { "--no-filters", "--media", tree.media() });
    const CliRun result = check(args);
    QVERIFY2(result.exitCode == 1, describe(result).constData());
    QCOMPARE(result.err, QByteArray());
    QVERIFY2(result.out.endsWith(summaryLine ? total : QByteArray()), result.out.constData());
    const QByteArray lines = result.out.left(result.out.size() - (summaryLine ? total.size() : 0));
    QCOMPARE(sortedLines(lines),
        sortedLines((intactLines ? intact : QByteArray()) + (problemLines ? notIntact : QByteArray())));
}

// What ends a run with status 3 before any file is checked.
void CliCheckTest::failures()
{
    Tree tree;
    QVERIFY(tree.valid());
    const QByteArray listPath = tree.listPath();
    const Args args { "--no-filters", "--media", tree.media() };

    const CliRun missing = check(args);
    QVERIFY2(missing.exitCode == 3, describe(missing).constData());
    QCOMPARE(missing.out, QByteArray());
    QCOMPARE(missing.err,
        "kavu-integrity-cli: cannot open the checksum list '" + listPath + "': No such file or directory\n");

    QVERIFY(mkdir(listPath.constData(), 0755) == 0);
    const CliRun directory = check(args);
    QVERIFY2(directory.exitCode == 3, describe(directory).constData());
    QCOMPARE(directory.err,
        "kavu-integrity-cli: cannot open the checksum list '" + listPath + "': not a regular file\n");
    // A list given by its path is opened with the same care.
    const CliRun listed = check({ "--list", listPath });
    QVERIFY2(listed.exitCode == 3, describe(listed).constData());
    QCOMPARE(listed.err, directory.err);
    QVERIFY(rmdir(listPath.constData()) == 0);
    // A FIFO at the media point is refused, not waited on; one the user names
    // with --list is read (tst_clilist).
    QVERIFY(mkfifo(listPath.constData(), 0644) == 0);
    const CliRun fromFifo = check({ "--media", tree.media() }, 20000);
    QVERIFY2(fromFifo.exitCode == 3, describe(fromFifo).constData());
    QCOMPARE(fromFifo.err, directory.err);
    QVERIFY(unlink(listPath.constData()) == 0);

    const QByteArray noMedia = tree.root + "/no such media";
    const CliRun noDir = check({ "--media", noMedia });
    QVERIFY2(noDir.exitCode == 3, describe(noDir).constData());
    QCOMPARE(noDir.err,
        "kavu-integrity-cli: cannot open the checksum list '" + noMedia
            + "/gostsums.txt': No such file or directory\n");

    const QByteArray noList = tree.root + "/no such list";
    const CliRun noFile = check({ "--list=" + noList, "-q" });
    QVERIFY2(noFile.exitCode == 3, describe(noFile).constData());
    QCOMPARE(noFile.out, QByteArray());
    QCOMPARE(noFile.err,
        "kavu-integrity-cli: cannot open the checksum list '" + noList + "': No such file or directory\n");
}

// Run as root, a list that another user's link leads to is refused, with the
// reason; the same link made by root is followed.
void CliCheckTest::listThroughAnotherUsersLink()
{
    if (geteuid() != 0)
        QSKIP("links of another user need root to be made (and the rule holds for root only)");
    const uid_t user = 1000;
    Tree tree;
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll({ { "a", Intact } }));
    const QByteArray listPath = tree.media() + "/gostsums.txt";
    const QByteArray rootsOnly = tree.root + "/roots-only";
    QVERIFY(
        rename(listPath.constData(), rootsOnly.constData()) == 0 && chmod(rootsOnly.constData(), 0600) == 0);
    QVERIFY(symlink(rootsOnly.constData(), listPath.constData()) == 0);
    QVERIFY(
        lchown(listPath.constData(), user, user) == 0 && chown(tree.media().constData(), user, user) == 0);
    const Args args { "--no-filters", "--media", tree.media() };

    const CliRun refused = check(args);
    QVERIFY2(refused.exitCode == 3, describe(refused).constData());
    QCOMPARE(refused.out, QByteArray());
    QCOMPARE(refused.err,
        "kavu-integrity-cli: cannot open the checksum list '" + listPath
            + "': reached through a symbolic link not owned by root (as root, only root's links are followed "
              "to the list)\n");

    QVERIFY(lchown(listPath.constData(), 0, 0) == 0);
    const CliRun followed = check(args);
    QVERIFY2(followed.exitCode == 0, describe(followed).constData());
    QCOMPARE(followed.out, summary(1, 1, 0, 0, 0));
}

// A report that cannot be written at the end (its disk is full) makes
// the run fail even when every file is intact or when some is modified; the
// other reports are written all the same.
void CliCheckTest::reportFailure()
{
    for (ListedKind second : { Intact, Modified }) {
        Tree tree;
        QVERIFY(tree.valid());
        QVERIFY(tree.addAll({ { "a", Intact }, { "b", second } }));
        const QByteArray badTxt = tree.root + "/report.full";
        QVERIFY(symlink("/dev/full", badTxt.constData()) == 0);
        const QByteArray xml = tree.root + "/report.xml";
        const QByteArray html = tree.root + "/report.html";
        QVERIFY(writeFile(html, "old html\n"));

        const CliRun result = check(
            { "--no-filters", "--media", tree.media(), "--txt", badTxt, "--xml", xml, "--html=" + html });
        QVERIFY2(result.exitCode == 3, describe(result).constData());
        QCOMPARE(result.err,
            "kavu-integrity-cli: cannot write report '" + badTxt + "': No space left on device\n");
        QCOMPARE(result.out,
            second == Intact ? summary(2, 2, 0, 0, 0)
                             : tree.path("b") + ": MODIFIED\n" + summary(2, 1, 1, 0, 0));
        const QByteArray xmlReport = readAll(xml);
        QVERIFY2(xmlReport.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report>\n<intOKFiles>\n"),
            xmlReport.constData());
        QVERIFY(xmlReport.contains("filename=\"" + tree.path("a") + "\""));
        const QByteArray htmlReport = readAll(html);
        QVERIFY2(htmlReport.startsWith("<html><head>") && htmlReport.endsWith("</body></html>"),
            htmlReport.constData());
        // Only the reports: no temporary file stays behind.
        QCOMPARE(entriesOf(QFile::decodeName(tree.root)),
            QStringList({ "files", "media", "report.full", "report.html", "report.xml" }));
    }
}

// A report whose place cannot be written is refused before anything is
// mounted or hashed (the list names a file that would take hours to hash), in
// the wording of a report that fails at the end; no other report is touched.
void CliCheckTest::unwritableReportRefusedAtOnce_data()
{
    QTest::addColumn<QByteArray>("option");
    QTest::addColumn<QByteArray>("report"); // under the tree
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<bool>("permissionsApply"); // root runs it without overriding them
    QTest::newRow("text report, directory missing") << QByteArray("--txt") << QByteArray("log/last.txt")
                                                    << QByteArray("No such file or directory") << false;
    QTest::newRow("HTML report, a file where its directory should be")
        << QByteArray("--html") << QByteArray("files/a/last.html") << QByteArray("Not a directory") << false;
    QTest::newRow("XML report, a directory at its path")
        << QByteArray("--xml") << QByteArray("media") << QByteArray("Is a directory") << false;
    QTest::newRow("JSON report, directory missing") << QByteArray("--json") << QByteArray("log/last.json")
                                                    << QByteArray("No such file or directory") << false;
    QTest::newRow("JSON report, directory not writable")
        << QByteArray("--json") << QByteArray("locked/last.json") << QByteArray("Permission denied") << true;
}

void CliCheckTest::unwritableReportRefusedAtOnce()
{
    QFETCH(QByteArray, option);
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, reason);
    QFETCH(bool, permissionsApply);
    Tree tree;
    QVERIFY(tree.valid());
    QVERIFY(tree.add({ "a", Intact }));
    QVERIFY(makeSparseFile(tree.path("huge"), off_t(1) << 40));
    tree.list += QByteArray(64, '0') + " " + tree.path("huge") + "\n";
    QVERIFY(tree.writeList());
    QVERIFY(mkdir((tree.root + "/locked").constData(), 0555) == 0);
    // Another report, given in another option, keeps what it held.
    const QByteArray other = tree.root + "/other report";
    QVERIFY(writeFile(other, "old report\n"));
    const QByteArray otherOption = option == "--html" ? "--txt=" : "--html=";
    const QByteArray path = tree.root + "/" + report;

    QElapsedTimer clock;
    clock.start();
    CliLaunch launch;
    launch.args = { "check", "--no-filters", "--media", tree.media(), option, path, otherOption + other };
    launch.env = { { "XDG_CONFIG_HOME", configHome } };
    launch.timeoutMs = 20000;
    // Root may write any directory: it runs without the capabilities that let it.
    if (permissionsApply && geteuid() == 0)
        launch.prefix = { "/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search", "--" };
    const CliRun result = runCli(launch);
    QVERIFY2(result.exitCode == 3, describe(result).constData());
    QCOMPARE(result.err, "kavu-integrity-cli: cannot write report '" + path + "': " + reason + "\n");
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(readAll(other), QByteArray("old report\n"));
    qInfo("refused after %lld ms", clock.elapsed());
}

// The filters start from the built-in lists whatever the window saved:
// "/tmp/.*" is ignored, so a tree under /tmp is dropped whole, and the default
// force list keeps /bin/sh whatever the ignore list says. --window-filters
// takes the saved lists instead, --no-filters none. The saved media point is
// never used.
void CliCheckTest::defaultFilters()
{
    Tree tree(QStringLiteral("/tmp/cli-defaults-XXXXXX"));
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll({ { "a", Intact }, { "b", Modified } }));
    tree.list += digestOf("/bin/sh") + " /bin/sh\n";
    QVERIFY(tree.writeList());
    QVERIFY(!QFile::exists(configDir.filePath(QStringLiteral("Kavu/kavu-integrity-check.conf"))));
    QTemporaryDir store;
    QVERIFY(store.isValid());
    saveWindowSettings(store.path(),
        { { QStringLiteral("forceList"), QStringList() }, { QStringLiteral("ignoreList"), QStringList() },
            { QStringLiteral("mediaMountPoint"), QFile::decodeName(tree.media()) } });

    const QByteArray builtIn = "/bin/sh: OK\n" + summary(Counts { 3, 2, 1, 1, 0, 0, 0, 0 });
    // The built-in ignore list drops the tree under /tmp, and says so.
    const QByteArray dropped = "kavu-integrity-cli: 2 of 3 listed files dropped by the built-in ignore list; "
                               "--no-filters checks them (check --show-filters prints the built-in lists)\n";
    const CliRun noStore = check({ "-v", "--media", tree.media() });
    QVERIFY2(noStore.exitCode == 0, describe(noStore).constData());
    QCOMPARE(noStore.out, builtIn);
    QCOMPARE(noStore.err, dropped);
    const CliRun saved = checkWithStore(store.path(), { "-v", "--media", tree.media() });
    QVERIFY2(saved.exitCode == 0, describe(saved).constData());
    QCOMPARE(saved.out, builtIn);
    QCOMPARE(saved.err, dropped);
    const CliRun added = check({ "--add-ignore", "/bin/sh", "--media", tree.media() });
    QVERIFY2(added.exitCode == 0, describe(added).constData());
    QCOMPARE(added.err,
        QByteArray(
            "kavu-integrity-cli: 2 of 3 listed files dropped by the built-in ignore list and "
            "--add-ignore; --no-filters checks them (check --show-filters prints the built-in lists)\n"));
    const CliRun silent = check({ "--status", "--media", tree.media() });
    QVERIFY2(silent.exitCode == 0, describe(silent).constData());
    QCOMPARE(silent.err, QByteArray());

    const CliRun window = checkWithStore(store.path(), { "-v", "--window-filters", "--media", tree.media() });
    QVERIFY2(window.exitCode == 1, describe(window).constData());
    QCOMPARE(sortedLines(window.out),
        sortedLines(tree.path("a") + ": OK\n" + tree.path("b") + ": MODIFIED\n/bin/sh: OK\n"
            + summary(3, 2, 1, 0, 0)));
    QCOMPARE(window.err, QByteArray());

    const CliRun all = check({ "--no-filters", "--media", tree.media() });
    QVERIFY2(all.exitCode == 1, describe(all).constData());
    QCOMPARE(all.out, tree.path("b") + ": MODIFIED\n" + summary(3, 2, 1, 0, 0));
    QCOMPARE(all.err, QByteArray());

    // What the user's own ignore list drops is not the built-in list's doing: no notice.
    QTemporaryDir ignoring;
    QVERIFY(ignoring.isValid());
    saveWindowSettings(ignoring.path(),
        { { QStringLiteral("forceList"), QStringList() },
            { QStringLiteral("ignoreList"), QStringList { QFile::decodeName(tree.path("a")) } } });
    const QByteArray ownDrop = summary(Counts { 3, 1, 2, 1, 1, 0, 0, 0 });
    for (const CliRun &own : { check({ "--ignore", tree.path("a"), "--media", tree.media() }),
             checkWithStore(ignoring.path(), { "--window-filters", "--media", tree.media() }) }) {
        QVERIFY2(own.exitCode == 1 && own.out.endsWith(ownDrop), describe(own).constData());
        QCOMPARE(own.err, QByteArray());
    }

    // Without --media the built-in media point is read, not the saved one.
    if (QFileInfo::exists(QStringLiteral("/media/cdrom/gostsums.txt")))
        QSKIP("this machine has a list at /media/cdrom");
    const CliRun noMedia = checkWithStore(store.path(), { "--window-filters" });
    QVERIFY2(noMedia.exitCode == 3, describe(noMedia).constData());
    QCOMPARE(noMedia.err,
        QByteArray("kavu-integrity-cli: cannot open the checksum list '/media/cdrom/gostsums.txt': No such "
                   "file or directory\n"));
}

void CliCheckTest::savedSettings_data()
{
    QTest::addColumn<QVariantMap>("saved");
    QTest::addColumn<Args>("options");
    QTest::addColumn<QByteArrayList>("checked"); // names under files/, sorted; none: exit 4

    const QString files = QStringLiteral("@FILES@/");
    const QVariantMap ignoreAll { { QStringLiteral("ignoreList"),
                                      QStringList { files + QStringLiteral(".*") } },
        { QStringLiteral("forceList"), QStringList { files + QStringLiteral("keep/.*") } } };
    const QByteArray window = "--window-filters";

    QTest::newRow("saved lists") << ignoreAll << Args { window } << QByteArrayList { "keep/x" };
    QTest::newRow("saved empty lists") << QVariantMap { { QStringLiteral("ignoreList"), QStringList() },
        { QStringLiteral("forceList"), QStringList() } }
                                       << Args { window } << QByteArrayList { "a", "b", "keep/x" };
    QTest::newRow("--force replaces the saved force list")
        << ignoreAll << Args { window, "--force", "@FILES@/a" } << QByteArrayList { "a" };
    QTest::newRow("--add-force adds to it")
        << ignoreAll << Args { window, "--add-force", "@FILES@/a" } << QByteArrayList { "a", "keep/x" };
    QTest::newRow("--ignore replaces the saved ignore list")
        << ignoreAll << Args { window, "--ignore", "@FILES@/b", "--ignore", "@FILES@/keep/.*" }
        << QByteArrayList { "a", "keep/x" };
    QTest::newRow("--add-ignore adds to it")
        << QVariantMap { { QStringLiteral("ignoreList"), QStringList { files + QStringLiteral("a") } },
               { QStringLiteral("forceList"), QStringList() } }
        << Args { window, "--add-ignore=@FILES@/b" } << QByteArrayList { "keep/x" };
    QTest::newRow("--no-filters drops both lists")
        << ignoreAll << Args { "--no-filters" } << QByteArrayList { "a", "b", "keep/x" };
    QTest::newRow("--no-filters, then patterns of the command line")
        << ignoreAll << Args { "--no-filters", "--add-ignore", "@FILES@/[ab]" }
        << QByteArrayList { "keep/x" };
    // The tree lies under /tmp, which the built-in ignore list drops.
    QTest::newRow("without --window-filters the saved lists are not used") << QVariantMap {
        { QStringLiteral("ignoreList"), QStringList() }, { QStringLiteral("forceList"), QStringList() }
    } << Args {} << QByteArrayList {};
    QTest::newRow("without --window-filters, the built-in lists changed by options")
        << ignoreAll << Args { "--add-force", "@FILES@/b" } << QByteArrayList { "b" };
    QTest::newRow("--window-filters, nothing saved: the built-in lists")
        << QVariantMap { { QStringLiteral("mountMedia"), false } } << Args { window } << QByteArrayList {};
}

void CliCheckTest::savedSettings()
{
    QFETCH(QVariantMap, saved);
    QFETCH(Args, options);
    QFETCH(QByteArrayList, checked);
    Tree tree(QStringLiteral("/tmp/cli-saved-XXXXXX"));
    QVERIFY(tree.valid());
    QVERIFY(mkdir(tree.path("keep").constData(), 0755) == 0);
    QVERIFY(tree.addAll({ { "a", Intact }, { "b", Intact }, { "keep/x", Intact } }));

    QTemporaryDir config;
    QVERIFY(config.isValid());
    const QString filesDir = QFile::decodeName(tree.root + "/files");
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        if (it.value().type() == QVariant::StringList) {
            QStringList patterns = it.value().toStringList();
            patterns.replaceInStrings(QStringLiteral("@FILES@"), filesDir);
            it.value() = patterns;
        }
    }
    saveWindowSettings(config.path(), saved);

    Args args { "-vv" };
    for (QByteArray option : options)
        args.push_back(option.replace("@FILES@", tree.root + "/files"));
    args.insert(args.end(), { "--media", tree.media() });
    const CliRun result = checkWithStore(config.path(), args);
    QVERIFY2(result.exitCode == (checked.isEmpty() ? 4 : 0), describe(result).constData());

    QByteArray expected;
    for (const QByteArray &name : checked)
        expected += tree.path(name) + ": OK\n";
    expected += summary(
        Counts { 3, 3 - int(checked.size()), int(checked.size()), int(checked.size()), 0, 0, 0, 0 });
    QCOMPARE(sortedLines(result.out), sortedLines(expected));
}

// On a terminal, standard error carries a progress line rewritten with
// carriage returns and cleared at the end; through a pipe, or with --quiet or
// --status, it stays empty.
void CliCheckTest::progressOnTerminalOnly()
{
    Tree tree;
    QVERIFY(tree.valid());
    // A sparse file (no disk used) that one worker hashes for some seconds on
    // this machine, long enough for several refreshes of the line.
    const QByteArray big = tree.path("big");
    QVERIFY(makeSparseFile(big, 32 << 20));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!digestOf(big).isEmpty());
    const qint64 perSecond = (qint64(32) << 20) * 1000 / std::max<qint64>(clock.elapsed(), 1);
    const qint64 mebibytes = std::max<qint64>(96, perSecond * 2 >> 20);
    QVERIFY(makeSparseFile(big, mebibytes << 20));
    tree.list += QByteArray(64, 'f') + " " + big + "\n"; // hashed in full, then found modified
    QVERIFY(tree.addAll({ { "a", Intact } }));
    const QByteArray modifiedLine = big + ": MODIFIED\n";

    const Args args { "--no-filters", "-j1", "--media", tree.media() };
    const CliRun onTerminal = check(args, 120000, true);
    QVERIFY2(onTerminal.exitCode == 1, describe(onTerminal).constData());
    QCOMPARE(onTerminal.out, modifiedLine + summary(2, 1, 1, 0, 0));
    const QString err = QString::fromUtf8(onTerminal.err);
    const QString total = QString::number(double(mebibytes >> 10 ? mebibytes / 1024.0 : mebibytes), 'f', 1)
        + (mebibytes >> 10 ? QStringLiteral(" GiB") : QStringLiteral(" MiB"));
    const QRegularExpression progressLine(QStringLiteral("\r[0-2]/2 files, [0-9.]+ [KMG]?i?B of %1, [0-9.]+ "
                                                         "[KMG]?i?B/s, [0-9:]+ left")
                                              .arg(QRegularExpression::escape(total)));
    QVERIFY2(err.startsWith(QLatin1Char('\r')) && err.contains(progressLine), onTerminal.err.constData());
    QVERIFY2(!err.contains(QLatin1Char('\n')), onTerminal.err.constData());
    // The last write blanks the line and returns to its start.
    QVERIFY2(err.contains(QRegularExpression(QStringLiteral("\r +\r$"))), onTerminal.err.constData());

    const CliRun piped = check(args, 120000, false);
    QVERIFY2(piped.exitCode == 1, describe(piped).constData());
    QCOMPARE(piped.err, QByteArray());

    // Neither --quiet nor --status shows it.
    for (const QByteArray &mode : { QByteArray("-q"), QByteArray("--status") }) {
        const CliRun quiet = check({ mode, "--no-filters", "-j1", "--media", tree.media() }, 120000, true);
        QVERIFY2(quiet.exitCode == 1, describe(quiet).constData());
        QCOMPARE(quiet.err, QByteArray());
        QCOMPARE(quiet.out, mode == "-q" ? modifiedLine : QByteArray());
    }
}

QTEST_GUILESS_MAIN(CliCheckTest)
#include "tst_clicheck.moc"
