// Habits that users bring from other sum tools: "check -c LIST", several
// lists at once (refused: one run speaks of one list), "generate -" for
// standard input, and the "SUM *PATH" lines of binary mode, which --warn names.

#include "clifixture.h"

#include "cli/cliexit.h"
#include "engine/list/listline.h"

#include <QtTest>

using Args = std::vector<QByteArray>;

namespace
{

// "@LIST@" and "@TREE@" in an argument or an expected text: the fixture's
// list and root.
QByteArray expand(QByteArray text, const ListedTree &tree)
{
    return text.replace("@LIST@", tree.listPath()).replace("@TREE@", tree.root);
}

} // namespace

class CliSumToolTest : public QObject
{
    Q_OBJECT

private slots:
    void listOperandForms_data();
    void listOperandForms();
    void severalListsRefused_data();
    void severalListsRefused();
    void generateStandardInput_data();
    void generateStandardInput();
    void warnNamesBinaryModeMarker_data();
    void warnNamesBinaryModeMarker();
};

void CliSumToolTest::listOperandForms_data()
{
    QTest::addColumn<Args>("args"); // after "check --no-filters"
    QTest::addColumn<bool>("listOnStdin");

    QTest::newRow("LIST") << Args { "@LIST@" } << false;
    QTest::newRow("-c LIST") << Args { "-c", "@LIST@" } << false;
    QTest::newRow("-cLIST") << Args { "-c@LIST@" } << false;
    QTest::newRow("--list=LIST") << Args { "--list=@LIST@" } << false;
    QTest::newRow("--list LIST") << Args { "--list", "@LIST@" } << false;
    QTest::newRow("-c -") << Args { "-c", "-" } << true;
}

// Every way of naming the list gives the same run.
void CliSumToolTest::listOperandForms()
{
    QFETCH(Args, args);
    QFETCH(bool, listOnStdin);
    ListedTree tree;
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll({ { "a", Intact }, { "b", Modified }, { "c", Missing } }));

    CliLaunch launch;
    launch.args = { "check", "--no-filters" };
    for (const QByteArray &arg : args)
        launch.args.push_back(expand(arg, tree));
    if (listOnStdin)
        launch.stdinData = tree.list;
    const CliRun run = runCli(launch);
    QVERIFY2(run.exitCode == ExitModified, describe(run).constData());
    QCOMPARE(
        run.out, tree.path("b") + ": MODIFIED\n" + tree.path("c") + ": NOT FOUND\n" + summary(3, 1, 1, 1, 0));
    QCOMPARE(run.err, QByteArray());
}

void CliSumToolTest::severalListsRefused_data()
{
    QTest::addColumn<Args>("args"); // after "check"
    QTest::addColumn<QByteArray>("complaint");

    const QByteArray oneList = " (check reads one LIST: each list has its own signature, summary and report; "
                               "check them one at a time)";
    QTest::newRow("two LISTs") << Args { "@LIST@", "@TREE@/other" }
                               << "unexpected argument '@TREE@/other'" + oneList;
    QTest::newRow("three LISTs") << Args { "@LIST@", "b", "c" } << "unexpected argument 'b'" + oneList;
    QTest::newRow("-c and a LIST") << Args { "-c", "@LIST@", "b" }
                                   << QByteArray("a LIST and option '--list' (-c) exclude each other");
}

// Nothing is checked: the refusal comes before any list is read.
void CliSumToolTest::severalListsRefused()
{
    QFETCH(Args, args);
    QFETCH(QByteArray, complaint);
    ListedTree tree;
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll({ { "a", Intact } }));
    Args all { "check" };
    for (const QByteArray &arg : args)
        all.push_back(expand(arg, tree));
    const CliRun run = runCli(all);
    QVERIFY2(run.exitCode == ExitFailure, describe(run).constData());
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err,
        "kavu-integrity-cli: " + expand(complaint, tree)
            + "\nTry 'kavu-integrity-cli check --help' for more information.\n");
}

void CliSumToolTest::generateStandardInput_data()
{
    QTest::addColumn<Args>("args"); // after "generate"; run in a directory holding f and a file named -
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("out"); // "@F@", "@DASH@", "@IN@": the digests of f, ./- and the input

    QTest::newRow("standard input") << Args { "-" } << QByteArray("abc") << QByteArray("@IN@ -\n");
    QTest::newRow("empty standard input") << Args { "-" } << QByteArray() << QByteArray("@IN@ -\n");
    QTest::newRow("beside a file, sorted")
        << Args { "f", "-" } << QByteArray("abc") << QByteArray("@IN@ -\n@F@ f\n");
    QTest::newRow("a file named -") << Args { "./-" } << QByteArray("abc") << QByteArray("@DASH@ ./-\n");
    QTest::newRow("twice: read once") << Args { "-", "-" } << QByteArray("abc") << QByteArray("@IN@ -\n");
    QTest::newRow("with modes: no mode comment for it")
        << Args { "--with-modes", "-" } << QByteArray("abc") << QByteArray("@IN@ -\n");
    QTest::newRow("after --, still standard input")
        << Args { "--", "-" } << QByteArray("xyz") << QByteArray("@IN@ -\n");
}

void CliSumToolTest::generateStandardInput()
{
    QFETCH(Args, args);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, out);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    QVERIFY(writeFile(root + "/f", "file f\n"));
    QVERIFY(writeFile(root + "/-", "file named dash\n"));
    QVERIFY(writeFile(root + "/input", input));

    CliLaunch launch;
    launch.args = { "generate" };
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.stdinData = input;
    QVERIFY(QDir::setCurrent(work.path()));
    const CliRun run = runCli(launch);
    QVERIFY(QDir::setCurrent(QDir::rootPath()));
    QVERIFY2(run.exitCode == ExitIntact, describe(run).constData());
    QCOMPARE(run.out,
        QByteArray(out)
            .replace("@IN@", digestOf(root + "/input"))
            .replace("@F@", digestOf(root + "/f"))
            .replace("@DASH@", digestOf(root + "/-")));
    QCOMPARE(run.err, QByteArray());
}

void CliSumToolTest::warnNamesBinaryModeMarker_data()
{
    QTest::addColumn<QByteArray>("line"); // after the checksum; "@TREE@" for the tree's root
    QTest::addColumn<bool>("named");

    QTest::newRow("binary-mode marker") << QByteArray(" *@TREE@/files/a") << true;
    QTest::newRow("marker after two blanks") << QByteArray("  *@TREE@/files/a") << true;
    QTest::newRow("a star inside the path") << QByteArray(" @TREE@/files/*a") << false;
    QTest::newRow("no marker") << QByteArray(" @TREE@/files/a") << false;
}

// The entry is loaded as written (its '*' is part of the path); --warn says why
// such a line may not be what its writer meant, and only --warn does.
void CliSumToolTest::warnNamesBinaryModeMarker()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, named);
    ListedTree tree;
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll({ { "b", Intact } }));
    // The marked line is the second; a comment before it counts as a line.
    tree.list = "# made elsewhere\n" + tree.list + digestOf(tree.path("b")) + expand(line, tree) + "\n";
    QVERIFY(tree.writeList());

    const CliRun warned = runCli({ "check", "-w", "--no-filters", tree.listPath() });
    const CliRun quiet = runCli({ "check", "--no-filters", tree.listPath() });
    QCOMPARE(warned.exitCode, quiet.exitCode);
    QCOMPARE(warned.out, quiet.out);
    QCOMPARE(quiet.err, QByteArray());
    QCOMPARE(warned.err,
        named ? "kavu-integrity-cli: " + tree.listPath() + ":3: " + markedPathReason + "\n" : QByteArray());
}

QTEST_GUILESS_MAIN(CliSumToolTest)
#include "tst_clisumtool.moc"
