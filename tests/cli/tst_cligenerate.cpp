// kavu-integrity-cli generate on real trees: the list's lines, order and
// checksums, how links, special files and odd names are treated (and named,
// escaped, in the complaints), the forms of the PATH operands, "-o -",
// unreadable files and output failures, and a list made by generate checked
// at once by check, also through a pipe.

#include "clifixture.h"

#include <QTemporaryDir>
#include <QtTest>

namespace
{

using Paths = std::vector<QByteArray>;

QByteArray listOf(Paths paths, const std::map<QByteArray, QByteArray> &contentOf = {})
{
    std::sort(paths.begin(), paths.end());
    QByteArray list;
    for (const QByteArray &path : paths) {
        const auto known = contentOf.find(path);
        list += (known != contentOf.end() ? known->second : digestOf(path)) + ' ' + path + '\n';
    }
    return list;
}

const QByteArray unlistable
    = "': a checksum list cannot hold a name with a line break or with white space at its ends\n";

} // namespace

class CliGenerateTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void generateThenCheck();
    void operands();
    void toStandardOutput();
    void namesAListCannotHold();
    void unreadable();
    void outputFailure();

private:
    CliRun cli(const Paths &args, const Paths &prefix = {});

    ByteTemporaryDir dir;
    QByteArray root;
    QByteArray tree;
};

void CliGenerateTest::initTestCase()
{
    QVERIFY(dir.isValid());
    root = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
    tree = root + "/tree";
    for (const QByteArray &sub : { tree, tree + "/sub", tree + "/sub/deeper", tree + "/d\xd0\xb6" })
        QVERIFY(mkdir(sub.constData(), 0755) == 0);
    QVERIFY(writeFile(tree + "/a", "alpha\n"));
    QVERIFY(writeFile(tree + "/sub/b", "beta\n"));
    QVERIFY(writeFile(tree + "/sub/deeper/empty", ""));
    QVERIFY(writeFile(tree + "/with  inner space", "x\n"));
    QVERIFY(writeFile(tree + "/ leading space", "inside the path, not at its start\n"));
    QVERIFY(writeFile(tree + "/d\xd0\xb6/\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb", "cyrillic\n"));
    QVERIFY(writeFile(tree + "/latin1-\xe9", "not UTF-8\n"));
    QVERIFY(writeFile(tree + "/#hash", "a comment sign inside\n"));
    QVERIFY(symlink("a", (tree + "/link-to-a").constData()) == 0);
    QVERIFY(symlink("sub", (tree + "/link-to-sub").constData()) == 0);
    QVERIFY(symlink("nowhere", (tree + "/dangling").constData()) == 0);
    QVERIFY(mkfifo((tree + "/fifo").constData(), 0644) == 0);
    // A big file, so that the workers really share the work.
    QByteArray big(8 << 20, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 4096);
    QVERIFY(writeFile(tree + "/sub/big", big));
}

CliRun CliGenerateTest::cli(const Paths &args, const Paths &prefix)
{
    CliLaunch launch;
    launch.prefix = prefix;
    launch.args = args;
    launch.env = { { "XDG_CONFIG_HOME", root + "/config" } };
    return runCli(launch);
}

void CliGenerateTest::generateThenCheck()
{
    const Paths listed { tree + "/a", tree + "/sub/b", tree + "/sub/deeper/empty", tree + "/sub/big",
        tree + "/with  inner space", tree + "/ leading space",
        tree + "/d\xd0\xb6/\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb", tree + "/latin1-\xe9", tree + "/#hash",
        tree + "/link-to-a" };
    const QByteArray expected = listOf(listed, { { tree + "/link-to-a", digestOf(tree + "/a") } });
    // Byte order: ' ' before '#' before letters.
    QVERIFY(expected.startsWith(digestOf(tree + "/ leading space") + " " + tree + "/ leading space\n"
        + digestOf(tree + "/#hash") + " " + tree + "/#hash\n"));
    QVERIFY(expected.contains("3f539a213e97c802cc229d474c6aa32a825a360b2a933a949fd925208d9ce1bb " + tree
        + "/sub/deeper/empty\n")); // the empty message's digest

    const CliRun toStdout = cli({ "generate", tree });
    QVERIFY2(toStdout.exitCode == 0, describe(toStdout).constData());
    // The tree lies under /tmp, which check's built-in ignore list drops.
    QVERIFY(root.startsWith("/tmp/"));
    QCOMPARE(toStdout.err, builtInDropNote(int(listed.size()), int(listed.size())));
    QCOMPARE(toStdout.out, expected);

    // The same list from one worker, and into a file that replaces an old one.
    const QByteArray media = root + "/media";
    QVERIFY(mkdir(media.constData(), 0755) == 0);
    QVERIFY(writeFile(media + "/gostsums.txt", "old list\n"));
    const CliRun toFile = cli({ "generate", "-j1", "-o", media + "/gostsums.txt", tree });
    QVERIFY2(toFile.exitCode == 0, describe(toFile).constData());
    QCOMPARE(toFile.out, QByteArray());
    QCOMPARE(toFile.err, toStdout.err);
    QCOMPARE(readAll(media + "/gostsums.txt"), expected);
    QCOMPARE(entriesOf(QFile::decodeName(media)), QStringList { QStringLiteral("gostsums.txt") });

    const CliRun checked = cli({ "check", "--no-filters", "--media", media });
    QVERIFY2(checked.exitCode == 0, describe(checked).constData());
    QCOMPARE(checked.out, summary(int(listed.size()), int(listed.size()), 0, 0, 0));
    QCOMPARE(checked.err, QByteArray());
}

void CliGenerateTest::operands()
{
    // A trailing slash gives no doubled one; a link named as an operand is
    // followed; a file operand stands for itself; repeats are listed once.
    const CliRun result = cli({ "generate", tree + "/sub/", tree + "/link-to-sub", "--jobs=3", tree + "/a",
        tree + "/a", tree + "/sub/deeper" });
    QVERIFY2(result.exitCode == 0, describe(result).constData());
    QCOMPARE(result.out,
        listOf({ tree + "/sub/b", tree + "/sub/big", tree + "/sub/deeper/empty", tree + "/link-to-sub/b",
            tree + "/link-to-sub/big", tree + "/link-to-sub/deeper/empty", tree + "/a" }));

    // A relative operand gives relative paths.
    QVERIFY(QDir::setCurrent(QFile::decodeName(tree)));
    const CliRun relative = cli({ "generate", "sub/deeper", "a" });
    QVERIFY(QDir::setCurrent(QDir::rootPath()));
    QVERIFY2(relative.exitCode == 0, describe(relative).constData());
    QCOMPARE(relative.out,
        digestOf(tree + "/a") + " a\n" + digestOf(tree + "/sub/deeper/empty") + " sub/deeper/empty\n");

    // Missing and special operands are reported; the others are still listed.
    const CliRun missing
        = cli({ "generate", tree + "/none", tree + "/fifo", tree + "/a", tree + "/dangling" });
    QCOMPARE(missing.exitCode, 2);
    QCOMPARE(missing.out, listOf({ tree + "/a" }));
    QCOMPARE(missing.err,
        "kavu-integrity-cli: cannot access '" + tree + "/none': No such file or directory\n"
            + "kavu-integrity-cli: skipping '" + tree + "/fifo': not a regular file or directory\n"
            + "kavu-integrity-cli: cannot access '" + tree + "/dangling': No such file or directory\n"
            + builtInDropNote(1, 1));
}

// "-o -" is standard output, as no -o is, and creates no file named "-"; its
// list piped into "check --list -" checks intact.
void CliGenerateTest::toStandardOutput()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(QDir::setCurrent(work.path()));
    const CliRun dash = cli({ "generate", "-o", "-", tree + "/sub" });
    const CliRun attached = cli({ "generate", "--output=-", tree + "/sub" });
    const QStringList left = entriesOf(work.path());
    QVERIFY(QDir::setCurrent(QDir::rootPath()));
    QVERIFY2(dash.exitCode == 0, describe(dash).constData());
    QVERIFY2(attached.exitCode == 0, describe(attached).constData());
    const QByteArray expected = listOf({ tree + "/sub/b", tree + "/sub/big", tree + "/sub/deeper/empty" });
    QCOMPARE(dash.out, expected);
    QCOMPARE(attached.out, expected);
    QCOMPARE(dash.err, builtInDropNote(3, 3));
    QCOMPARE(left, QStringList());

    CliLaunch check;
    check.args = { "check", "-v", "--no-filters", "--list", "-" };
    check.stdinData = dash.out;
    const CliRun piped = runCli(check);
    QVERIFY2(piped.exitCode == 0, describe(piped).constData());
    QList<QByteArray> lines = piped.out.split('\n');
    std::sort(lines.begin(), lines.end());
    QCOMPARE(lines,
        QList<QByteArray>({ QByteArray(), tree + "/sub/b: OK", tree + "/sub/big: OK",
            tree + "/sub/deeper/empty: OK", summary(3, 3, 0, 0, 0).trimmed() }));
}

// The loader trims white space (Unicode's, as UTF-8) at the ends of a line and
// splits lines at line breaks: such names are left out, said so (escaped, so
// that no control byte reaches the terminal), and the list of the others still
// checks intact.
void CliGenerateTest::namesAListCannotHold()
{
    const QByteArray odd = root + "/odd";
    QVERIFY(mkdir(odd.constData(), 0755) == 0);
    const Paths bad { odd + "/new\nline", odd + "/trailing ", odd + "/trailing-tab\t", odd + "/nbsp\xc2\xa0",
        odd + "/cr\r", odd + "/esc\x1b]0;title\x07\n" };
    for (const QByteArray &path : bad)
        QVERIFY(writeFile(path, "x"));
    QVERIFY(writeFile(odd + "/fine\xc2\xa0inside", "y"));
    QVERIFY(writeFile(odd + "/not-a-space\xc2", "z")); // a lone lead byte is no white space

    const QByteArray media = root + "/odd-media";
    QVERIFY(mkdir(media.constData(), 0755) == 0);
    const CliRun result = cli({ "generate", "--output=" + media + "/gostsums.txt", odd });
    QCOMPARE(result.exitCode, 2);
    Paths sortedBad = bad;
    std::sort(sortedBad.begin(), sortedBad.end());
    QByteArray complaints;
    for (QByteArray path : sortedBad) {
        path.replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\x09").replace("\x1b", "\\x1b");
        complaints += "kavu-integrity-cli: cannot list '" + path.replace("\x07", "\\x07") + unlistable;
    }
    QCOMPARE(result.err, complaints + builtInDropNote(2, 2));
    QCOMPARE(
        readAll(media + "/gostsums.txt"), listOf({ odd + "/fine\xc2\xa0inside", odd + "/not-a-space\xc2" }));

    const CliRun checked = cli({ "check", "--no-filters", "--media", media });
    QVERIFY2(checked.exitCode == 0, describe(checked).constData());
    QCOMPARE(checked.out, summary(2, 2, 0, 0, 0));
}

// Files and directories that cannot be read are reported and left out.
void CliGenerateTest::unreadable()
{
    const QByteArray locked = root + "/locked";
    QVERIFY(mkdir(locked.constData(), 0755) == 0);
    QVERIFY(mkdir((locked + "/closed").constData(), 0755) == 0);
    QVERIFY(writeFile(locked + "/closed/inside", "hidden\n"));
    QVERIFY(writeFile(locked + "/secret", "secret\n"));
    QVERIFY(writeFile(locked + "/open", "open\n"));
    QVERIFY(chmod((locked + "/secret").constData(), 0) == 0);
    QVERIFY(chmod((locked + "/closed").constData(), 0) == 0);

    // Root reads everything; without its two file-access capabilities it
    // meets the permissions like anyone else.
    Paths prefix;
    if (geteuid() == 0) {
        if (!QFile::exists(QStringLiteral("/usr/bin/setpriv")))
            QSKIP("running as root and setpriv (util-linux) is missing");
        const QByteArray caps = "-dac_override,-dac_read_search";
        prefix = { "/usr/bin/setpriv", "--inh-caps=" + caps, "--bounding-set=" + caps };
    }
    const CliRun result = cli({ "generate", locked }, prefix);
    chmod((locked + "/closed").constData(), 0755);
    chmod((locked + "/secret").constData(), 0644);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, listOf({ locked + "/open" }));
    QCOMPARE(result.err,
        "kavu-integrity-cli: cannot read directory '" + locked + "/closed': Permission denied\n"
            + "kavu-integrity-cli: cannot read '" + locked + "/secret': Permission denied\n"
            + builtInDropNote(1, 1));
}

void CliGenerateTest::outputFailure()
{
    const QByteArray target = root + "/no such dir/gostsums.txt";
    const CliRun result = cli({ "generate", "-o", target, tree + "/a" });
    QCOMPARE(result.exitCode, 3);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err,
        builtInDropNote(1, 1) + "kavu-integrity-cli: cannot write '" + target
            + "': No such file or directory\n");

    // A full standard output is a failure too.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        CliLaunch launch;
        launch.args = { "generate", tree + "/a" };
        launch.stdoutPath = "/dev/full";
        const CliRun full = runCli(launch);
        QCOMPARE(full.exitCode, 3);
        QCOMPARE(full.err,
            builtInDropNote(1, 1)
                + "kavu-integrity-cli: cannot write the list to standard output: No space left on device\n");
        launch.args = { "generate", "-o", "-", tree + "/a" };
        const CliRun dash = runCli(launch);
        QCOMPARE(dash.exitCode, 3);
        QCOMPARE(dash.err, full.err);
    }
}

QTEST_GUILESS_MAIN(CliGenerateTest)
#include "tst_cligenerate.moc"
