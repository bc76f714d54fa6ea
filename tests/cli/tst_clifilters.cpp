// The filter lists a check uses, as --show-filters prints them: after
// --no-filters, --force/--ignore, --add-force/--add-ignore and --window-filters,
// with the count of a named list's files they drop on standard error; and the
// window's saved patterns that are no valid expression, which match nothing as
// in the window and are named on standard error.

#include "clifixture.h"

#include "cli/cliexit.h"
#include "engine/list/defaultfilters.h"
#include "engine/list/pathfilter.h"

#include <QtTest>

using Args = std::vector<QByteArray>;

namespace
{

// Gives one line per pattern, in list order, so linesOf("ignore", { "/i" }) is "ignore /i\n". An
// empty list gives empty text, with no line at all.
QByteArray linesOf(const char *kind, const QStringList &patterns)
{
    QByteArray text;
    // The parentheses make the first sum a QByteArray. Without them kind and " " would be two
    // plain char pointers, which cannot be added.
    for (const QString &pattern : patterns)
        text += kind + (" " + pattern.toUtf8()) + '\n';
    return text;
}

// Taken from the engine's own defaults, so the expected text follows when the built-in list
// changes.
QByteArray builtInForce()
{
    return linesOf("force", defaultForceList());
}

QByteArray builtInIgnore()
{
    return linesOf("ignore", defaultIgnoreList());
}

// "@TREE@" in an argument or an expected text: the tree's root.
QByteArray expand(QByteArray text, const QByteArray &root)
{
    // The text is a copy of the caller's, so replacing in it leaves the test row as it was. Text
    // without the marker comes back unchanged.
    return text.replace("@TREE@", root);
}

// The reason in brackets comes from the engine's filterExpression, so the wording of the regular
// expression library is not written out here. The line ends with a break, so several calls can be
// joined in the order the complaints are expected.
QByteArray invalidSavedLine(const char *list, const QString &pattern)
{
    return "kavu-integrity-cli: the window's saved " + QByteArray(list) + " pattern '" + pattern.toUtf8()
        + "' is not a valid regular expression (" + filterExpression(pattern).errorString().toUtf8()
        + "): it matches nothing, as in the window\n";
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data, and runs it once for
// every row that one adds. Renaming one of a pair means renaming both.
class CliFiltersTest : public QObject
{
    Q_OBJECT

private slots:
    void showFiltersPrintsTheListsInEffect_data();
    void showFiltersPrintsTheListsInEffect();
    void invalidSavedPatternsMatchNothingAndAreNamed_data();
    void invalidSavedPatternsMatchNothingAndAreNamed();
};

void CliFiltersTest::showFiltersPrintsTheListsInEffect_data()
{
    QTest::addColumn<Args>("args"); // after "check --show-filters"
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // The tree lies under /tmp, which the built-in ignore list drops; its list
    // names a, b and /bin/sh, which the built-in force list keeps.
    const QByteArray list = "@TREE@/media/gostsums.txt";
    // The 3 counts the lines for a, b and /bin/sh that the test puts in its list. The marker
    // inside the path stays until the test function expands it.
    const QByteArray drops
        = "kavu-integrity-cli: %1 of 3 listed files of '" + list + "' dropped by these lists\n";
    // Fills a copy, so the template keeps its %1 for the next row: dropped(2) begins "2 of 3
    // listed files".
    const auto dropped
        = [&](int count) { return QByteArray(drops).replace("%1", QByteArray::number(count)); };
    // Must match the lists the test function saves for the window. The invalid "(" is still
    // printed in its place.
    const QByteArray saved = "force /saved/.*\nignore (\nignore /kept/.*\n";

    QTest::newRow("built-in") << Args {} << 0 << builtInForce() + builtInIgnore() << QByteArray();
    QTest::newRow("no filters") << Args { "--no-filters" } << 0 << QByteArray() << QByteArray();
    QTest::newRow("add-ignore") << Args { "--add-ignore", "/x/.*" } << 0
                                << builtInForce() + builtInIgnore() + "ignore /x/.*\n"
                                << QByteArray();
    // The ignore pattern is given first, yet the force lines are expected first: the output goes
    // by list, not by the order of the options.
    QTest::newRow("no filters, then added")
        << Args { "--no-filters", "--add-ignore", "/x", "--add-force", "/y" } << 0
        << QByteArray("force /y\nignore /x\n") << QByteArray();
    // The option --force replaces only the force list, and the built-in ignore list stays.
    QTest::newRow("force replaced, then added") << Args { "--force", "/f", "--add-force", "/g" } << 0
                                                << "force /f\nforce /g\n" + builtInIgnore() << QByteArray();
    QTest::newRow("ignore replaced") << Args { "--ignore", "/i" } << 0 << builtInForce() + "ignore /i\n"
                                     << QByteArray();
    QTest::newRow("window's lists") << Args { "--window-filters" } << 0 << saved
                                    << invalidSavedLine("ignore", QStringLiteral("("));
    // Replacing the window's ignore list removes its "(" too, so no complaint is expected.
    QTest::newRow("window's lists, invalid one replaced")
        << Args { "--window-filters", "--ignore", "/i" } << 0 << QByteArray("force /saved/.*\nignore /i\n")
        << QByteArray();
    QTest::newRow("LIST") << Args { list } << 0 << builtInForce() + builtInIgnore() << dropped(2);
    // With a list named, the count is expected even when it is 0.
    QTest::newRow("--list, no filters")
        << Args { "--no-filters", "--list", list } << 0 << QByteArray() << dropped(0);
    // The pattern matches only a, so 1 of 3 is dropped. The note names the list file found in the
    // media directory.
    QTest::newRow("--media, one added")
        << Args { "--no-filters", "--add-ignore", "@TREE@/files/a", "--media", "@TREE@/media" } << 0
        << QByteArray("ignore @TREE@/files/a\n") << dropped(1);
    QTest::newRow("missing list") << Args { "--no-filters", "@TREE@/none" } << 3 << QByteArray()
                                  << QByteArray("kavu-integrity-cli: cannot open the checksum list "
                                                "'@TREE@/none': No such file or directory\n");
    QTest::newRow("--mount refused")
        << Args { "--mount" } << 3 << QByteArray()
        << QByteArray("kavu-integrity-cli: option '--show-filters' mounts nothing: not with '--mount'\n"
                      "Try 'kavu-integrity-cli check --help' for more information.\n");
}

void CliFiltersTest::showFiltersPrintsTheListsInEffect()
{
    QFETCH(Args, args);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    // The path is given in full because the "LIST" row counts on the tree lying under /tmp.
    ListedTree tree(QStringLiteral("/tmp/cli-filters-XXXXXX"));
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll({ { "a", Intact }, { "b", Modified } }));
    // This third entry has to be added before writeList puts the list on disk.
    tree.list += digestOf("/bin/sh") + "  /bin/sh\n";
    QVERIFY(tree.writeList());
    QTemporaryDir store;
    QVERIFY(store.isValid());
    // Saved for every row, so the rows without --window-filters also show that these patterns stay
    // out unless asked for.
    saveWindowSettings(store.path(),
        { { QStringLiteral("forceList"), QStringList { QStringLiteral("/saved/.*") } },
            { QStringLiteral("ignoreList"),
                QStringList { QStringLiteral("("), QStringLiteral("/kept/.*") } } });

    Args all { "check", "--show-filters" };
    for (const QByteArray &arg : args)
        all.push_back(expand(arg, tree.root));
    const CliRun run = runCli(all, { { "XDG_CONFIG_HOME", QFile::encodeName(store.path()) } });
    QVERIFY2(run.exitCode == status, describe(run).constData());
    QCOMPARE(run.out, expand(out, tree.root));
    QCOMPARE(run.err, expand(err, tree.root));
}

// The Counts begin with listed, dropped, checked and intact: { 2, 1, 1, 1, ... } is two listed, b
// dropped, a checked and intact. The modified b is not checked, hence status 0. With both files
// dropped nothing is left to check, and the status is 4.
void CliFiltersTest::invalidSavedPatternsMatchNothingAndAreNamed_data()
{
    QTest::addColumn<QStringList>("force");
    QTest::addColumn<QStringList>("ignore");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out"); // "@TREE@" for the tree's root
    QTest::addColumn<QByteArray>("err");

    const QString open = QStringLiteral("(");
    // An invalid ignore pattern drops nothing: a stays, b is dropped by the valid one.
    QTest::newRow("ignore list") << QStringList() << QStringList { open, QStringLiteral(".*/b") } << 0
                                 << "@TREE@/files/a: OK\n" + summary(Counts { 2, 1, 1, 1, 0, 0, 0, 0 })
                                 << invalidSavedLine("ignore", open);
    // An invalid force pattern keeps nothing: the ignore list drops both files.
    QTest::newRow("force list") << QStringList { open } << QStringList { QStringLiteral(".*") } << 4
                                << summary(Counts { 2, 2, 0, 0, 0, 0, 0, 0 })
                                << invalidSavedLine("force", open);
    // Neither ignore pattern is valid, so both files are checked and the modified b gives status
    // 1. Complaints come for the force list first, then for the ignore list in its saved order.
    QTest::newRow("both, twice in one")
        << QStringList { open } << QStringList { QStringLiteral("a["), open } << 1
        << "@TREE@/files/a: OK\n@TREE@/files/b: MODIFIED\n" + summary(2, 1, 1, 0, 0)
        << invalidSavedLine("force", open) + invalidSavedLine("ignore", QStringLiteral("a["))
            + invalidSavedLine("ignore", open);
}

void CliFiltersTest::invalidSavedPatternsMatchNothingAndAreNamed()
{
    QFETCH(QStringList, force);
    QFETCH(QStringList, ignore);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    ListedTree tree;
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll({ { "a", Intact }, { "b", Modified } }));
    QTemporaryDir store;
    QVERIFY(store.isValid());
    saveWindowSettings(
        store.path(), { { QStringLiteral("forceList"), force }, { QStringLiteral("ignoreList"), ignore } });
    // The option -v is what makes the intact file appear as an "OK" line in the expected output.
    const CliRun run = runCli({ "check", "-v", "--window-filters", "--list", tree.listPath() },
        { { "XDG_CONFIG_HOME", QFile::encodeName(store.path()) } });
    QVERIFY2(run.exitCode == status, describe(run).constData());
    QCOMPARE(run.out, expand(out, tree.root));
    // Compared as it is, since these complaints name patterns and no path of the tree.
    QCOMPARE(run.err, err);
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(CliFiltersTest)
#include "tst_clifilters.moc"
