// kavu-integrity-cli check on real trees: the exit status of every outcome,
// the lines of -v and -vv, the failures that end a run with status 3, the
// filter lists taken from the window's saved settings and changed by options,
// and the progress line that shows only on a terminal.

#include "clifixture.h"

#include <QTemporaryDir>
#include <QtTest>

namespace
{

enum Kind { Intact, Modified, Missing, Directory };

struct Entry {
    QByteArray name;
    Kind kind;
};

// A tree of listed files under root/files and its list under root/media.
class Tree
{
public:
    explicit Tree(const QString &base = QString())
        : dir(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/cli-check-XXXXXX") : base)
    {
        root = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
        QDir().mkpath(QFile::decodeName(root + "/files"));
        QDir().mkpath(QFile::decodeName(root + "/media"));
    }

    bool valid() const { return dir.isValid(); }
    QByteArray media() const { return root + "/media"; }
    QByteArray path(const QByteArray &name) const { return root + "/files/" + name; }

    bool add(const Entry &entry)
    {
        const QByteArray file = path(entry.name);
        QByteArray sum;
        switch (entry.kind) {
        case Intact:
            if (!writeFile(file, "content of " + entry.name + "\n"))
                return false;
            sum = digestOf(file);
            break;
        case Modified:
            if (!writeFile(file, "other content\n"))
                return false;
            sum = QByteArray(64, 'a');
            break;
        case Missing:
            sum = QByteArray(64, 'b');
            break;
        case Directory:
            if (mkdir(file.constData(), 0755) != 0)
                return false;
            sum = QByteArray(64, 'c');
            break;
        }
        list += sum + "  " + file + "\n";
        return writeFile(media() + "/gostsums.txt", list);
    }

    bool addAll(const std::vector<Entry> &entries)
    {
        for (const Entry &entry : entries) {
            if (!add(entry))
                return false;
        }
        return writeFile(media() + "/gostsums.txt", list);
    }

    ByteTemporaryDir dir;
    QByteArray root;
    QByteArray list;
};

using Entries = std::vector<Entry>;
using Args = std::vector<QByteArray>;

QList<QByteArray> sortedLines(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    std::sort(lines.begin(), lines.end());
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
    void verbosity();
    void failures();
    void listThroughAnotherUsersLink();
    void reportFailure();
    void defaultFilters();
    void savedSettings_data();
    void savedSettings();
    void progressOnTerminalOnly();

private:
    CliRun check(const Args &args, int timeoutMs = 60000, bool onTerminal = false);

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

void CliCheckTest::exitStatus_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("summaryLine");

    QTest::newRow("all intact") << Entries { { "a", Intact }, { "b", Intact } } << 0
                                << summary(2, 2, 0, 0, 0);
    QTest::newRow("empty list") << Entries {} << 0 << summary(0, 0, 0, 0, 0);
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
    QVERIFY(writeFile(tree.media() + "/gostsums.txt", tree.list));

    const CliRun result = check({ "--no-filters", "--media", tree.media() });
    QVERIFY2(result.exitCode == status, describe(result).constData());
    QCOMPARE(result.out, summaryLine);
    QCOMPARE(result.err, QByteArray()); // not a terminal: no progress

    // Quiet prints nothing and keeps the status; one worker gives the same outcome.
    const CliRun quiet = check({ "-q", "--jobs=1", "--no-filters", "--media=" + tree.media() });
    QVERIFY2(quiet.exitCode == status, describe(quiet).constData());
    QCOMPARE(quiet.out, QByteArray());
    QCOMPARE(quiet.err, QByteArray());
}

void CliCheckTest::verbosity()
{
    Tree tree;
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll({ { "a b", Intact }, { "\xd0\xb6\xd1\x83\xd0\xba", Modified }, { "gone", Missing },
        { "dir", Directory }, { "c\xff", Intact } }));

    const QByteArray notIntact = tree.path("\xd0\xb6\xd1\x83\xd0\xba") + ": MODIFIED\n" + tree.path("gone")
        + ": NOT FOUND\n" + tree.path("dir") + ": ERROR (Is a directory)\n";
    const QByteArray intact = tree.path("a b") + ": OK\n" + tree.path("c\xff") + ": OK\n";
    const QByteArray total = summary(5, 2, 1, 1, 1);

    const CliRun v = check({ "-v", "--no-filters", "--media", tree.media() });
    QVERIFY2(v.exitCode == 1, describe(v).constData());
    QVERIFY2(v.out.endsWith(total), v.out.constData());
    QCOMPARE(sortedLines(v.out.left(v.out.size() - total.size())), sortedLines(notIntact));

    for (const QByteArray &twice : { QByteArray("-vv"), QByteArray("--verbose") }) {
        const CliRun vv = twice == "-vv" ? check({ twice, "--no-filters", "--media", tree.media() })
                                         : check({ twice, twice, "--no-filters", "--media", tree.media() });
        QVERIFY2(vv.exitCode == 1, describe(vv).constData());
        QVERIFY2(vv.out.endsWith(total), vv.out.constData());
        QCOMPARE(sortedLines(vv.out.left(vv.out.size() - total.size())), sortedLines(notIntact + intact));
        QCOMPARE(vv.err, QByteArray());
    }
}

// What ends a run with status 3 before any file is checked.
void CliCheckTest::failures()
{
    Tree tree;
    QVERIFY(tree.valid());
    const QByteArray listPath = tree.media() + "/gostsums.txt";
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
    QVERIFY(rmdir(listPath.constData()) == 0);

    const QByteArray noMedia = tree.root + "/no such media";
    const CliRun noDir = check({ "--media", noMedia });
    QVERIFY2(noDir.exitCode == 3, describe(noDir).constData());
    QCOMPARE(noDir.err,
        "kavu-integrity-cli: cannot open the checksum list '" + noMedia
            + "/gostsums.txt': No such file or directory\n");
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

// A report that cannot be written makes the run fail even when every file is
// intact or when some is modified; the other reports are written all the same.
void CliCheckTest::reportFailure()
{
    for (Kind second : { Intact, Modified }) {
        Tree tree;
        QVERIFY(tree.valid());
        QVERIFY(tree.addAll({ { "a", Intact }, { "b", second } }));
        const QByteArray badTxt = tree.root + "/missing dir/report.txt";
        const QByteArray xml = tree.root + "/report.xml";
        const QByteArray html = tree.root + "/report.html";
        QVERIFY(writeFile(html, "old html\n"));

        const CliRun result = check(
            { "--no-filters", "--media", tree.media(), "--txt", badTxt, "--xml", xml, "--html=" + html });
        QVERIFY2(result.exitCode == 3, describe(result).constData());
        QCOMPARE(result.err,
            "kavu-integrity-cli: cannot write report '" + badTxt + "': No such file or directory\n");
        QCOMPARE(result.out, second == Intact ? summary(2, 2, 0, 0, 0) : summary(2, 1, 1, 0, 0));
        const QByteArray xmlReport = readAll(xml);
        QVERIFY2(xmlReport.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report>\n<intOKFiles>\n"),
            xmlReport.constData());
        QVERIFY(xmlReport.contains("filename=\"" + tree.path("a") + "\""));
        const QByteArray htmlReport = readAll(html);
        QVERIFY2(htmlReport.startsWith("<html><head>") && htmlReport.endsWith("</body></html>"),
            htmlReport.constData());
        // Only the reports: no temporary file stays behind.
        QCOMPARE(entriesOf(QFile::decodeName(tree.root)),
            QStringList({ "files", "media", "report.html", "report.xml" }));
    }
}

// With no saved settings the window's default lists apply: "/tmp/.*" is
// ignored, so a tree under /tmp is dropped whole; --no-filters keeps it.
void CliCheckTest::defaultFilters()
{
    Tree tree(QStringLiteral("/tmp/cli-defaults-XXXXXX"));
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll({ { "a", Intact }, { "b", Modified } }));
    // The default force list keeps /bin, whatever the ignore list says.
    tree.list += digestOf("/bin/sh") + " /bin/sh\n";
    QVERIFY(writeFile(tree.media() + "/gostsums.txt", tree.list));
    QVERIFY(!QFile::exists(configDir.filePath(QStringLiteral("Kavu/kavu-integrity-check.conf"))));

    const CliRun defaults = check({ "-vv", "--media", tree.media() });
    QVERIFY2(defaults.exitCode == 0, describe(defaults).constData());
    QCOMPARE(defaults.out, "/bin/sh: OK\n" + summary(1, 1, 0, 0, 0));

    const CliRun all = check({ "--no-filters", "--media", tree.media() });
    QVERIFY2(all.exitCode == 1, describe(all).constData());
    QCOMPARE(all.out, summary(3, 2, 1, 0, 0));
}

void CliCheckTest::savedSettings_data()
{
    QTest::addColumn<QVariantMap>("saved");
    QTest::addColumn<Args>("options");
    QTest::addColumn<QByteArrayList>("checked"); // names under files/, sorted

    const QString files = QStringLiteral("@FILES@/");
    const QVariantMap ignoreAll { { QStringLiteral("ignoreList"),
                                      QStringList { files + QStringLiteral(".*") } },
        { QStringLiteral("forceList"), QStringList { files + QStringLiteral("keep/.*") } } };

    QTest::newRow("saved lists") << ignoreAll << Args {} << QByteArrayList { "keep/x" };
    QTest::newRow("saved empty lists") << QVariantMap { { QStringLiteral("ignoreList"), QStringList() },
        { QStringLiteral("forceList"), QStringList() } }
                                       << Args {} << QByteArrayList { "a", "b", "keep/x" };
    QTest::newRow("--force replaces the saved force list")
        << ignoreAll << Args { "--force", "@FILES@/a" } << QByteArrayList { "a" };
    QTest::newRow("--add-force adds to it")
        << ignoreAll << Args { "--add-force", "@FILES@/a" } << QByteArrayList { "a", "keep/x" };
    QTest::newRow("--ignore replaces the saved ignore list")
        << ignoreAll << Args { "--ignore", "@FILES@/b", "--ignore", "@FILES@/keep/.*" }
        << QByteArrayList { "a", "keep/x" };
    QTest::newRow("--add-ignore adds to it")
        << QVariantMap { { QStringLiteral("ignoreList"), QStringList { files + QStringLiteral("a") } } }
        << Args { "--add-ignore=@FILES@/b" } << QByteArrayList { "keep/x" };
    QTest::newRow("--no-filters drops both saved lists")
        << ignoreAll << Args { "--no-filters" } << QByteArrayList { "a", "b", "keep/x" };
    QTest::newRow("--no-filters, then patterns of the command line")
        << ignoreAll << Args { "--no-filters", "--add-ignore", "@FILES@/[ab]" }
        << QByteArrayList { "keep/x" };
    QTest::newRow("saved media point")
        << QVariantMap { { QStringLiteral("mediaMountPoint"), QStringLiteral("@MEDIA@") },
               { QStringLiteral("ignoreList"), QStringList() } }
        << Args { "--no-media-option" } << QByteArrayList { "a", "b", "keep/x" };
}

void CliCheckTest::savedSettings()
{
    QFETCH(QVariantMap, saved);
    QFETCH(Args, options);
    QFETCH(QByteArrayList, checked);
    Tree tree;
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
        } else {
            it.value()
                = it.value().toString().replace(QStringLiteral("@MEDIA@"), QFile::decodeName(tree.media()));
        }
    }
    saveWindowSettings(config.path(), saved);

    CliLaunch launch;
    launch.args = { "check", "-vv" };
    bool mediaGiven = true;
    for (QByteArray option : options) {
        if (option == "--no-media-option") {
            mediaGiven = false;
            continue;
        }
        launch.args.push_back(option.replace("@FILES@", tree.root + "/files"));
    }
    if (mediaGiven)
        launch.args.insert(launch.args.end(), { "--media", tree.media() });
    launch.env = { { "XDG_CONFIG_HOME", QFile::encodeName(config.path()) } };
    const CliRun result = runCli(launch);
    QVERIFY2(result.exitCode == 0, describe(result).constData());

    QByteArray expected;
    for (const QByteArray &name : checked)
        expected += tree.path(name) + ": OK\n";
    expected += summary(checked.size(), checked.size(), 0, 0, 0);
    QCOMPARE(sortedLines(result.out), sortedLines(expected));
}

// On a terminal, standard error carries a progress line rewritten with
// carriage returns and cleared at the end; through a pipe it stays empty.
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

    const Args args { "--no-filters", "-j1", "--media", tree.media() };
    const CliRun onTerminal = check(args, 120000, true);
    QVERIFY2(onTerminal.exitCode == 1, describe(onTerminal).constData());
    QCOMPARE(onTerminal.out, summary(2, 1, 1, 0, 0));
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

    const CliRun quiet = check({ "-q", "--no-filters", "-j1", "--media", tree.media() }, 120000, true);
    QVERIFY2(quiet.exitCode == 1, describe(quiet).constData());
    QCOMPARE(quiet.err, QByteArray());
    QCOMPARE(quiet.out, QByteArray());
}

QTEST_GUILESS_MAIN(CliCheckTest)
#include "tst_clicheck.moc"
