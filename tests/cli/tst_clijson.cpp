// kavu-integrity-cli check --json, read back by an independent parser
// (python3's json module, tests/support/jsonreader.h): the schema, the counts,
// the entries and their order, paths that are not UTF-8 decoded back to their
// bytes, the document alone on standard output with "-", and a document for a
// run that could not be made.

#include "clifixture.h"
#include "support/jsonreader.h"

#include <QSysInfo>
#include <QtTest>

#include <algorithm>
#include <string_view>

namespace
{

using Args = std::vector<QByteArray>;

// An entry as the reader prints it: path, state, computed sum, expected sums,
// error text, the bytes as hex.
QByteArrayList entryFields(const QByteArray &path, const QByteArray &state, const QByteArray &computed,
    const QByteArrayList &expected, const QByteArray &error = "-")
{
    QByteArrayList sums;
    for (const QByteArray &sum : expected)
        sums.append(sum.toHex());
    return { path.toHex(), state, computed.isEmpty() ? QByteArray("-") : computed, sums.join(','), error };
}

bool byteLess(const QByteArrayList &a, const QByteArrayList &b)
{
    const QByteArray left = QByteArray::fromHex(a.first()), right = QByteArray::fromHex(b.first());
    return std::string_view(left.constData(), size_t(left.size()))
        < std::string_view(right.constData(), size_t(right.size()));
}

} // namespace

class CliJsonTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void documentOfARun();
    void aloneOnStandardOutput();
    void failedRun_data();
    void failedRun();
    void reportThatCannotBeWritten();

private:
    CliRun check(const Args &args, const std::optional<QByteArray> &input = std::nullopt);

    ByteTemporaryDir work;
    ListedTree tree;
    QByteArray ignored; // the pattern that drops one listed file
    QList<QByteArrayList> all; // every checked entry, sorted by path
    QList<QByteArrayList> notIntact;
    QByteArray counts;
    QByteArray version;
};

void CliJsonTest::initTestCase()
{
    if (pythonPath().isEmpty())
        QSKIP("python3 is needed to read the JSON report with a parser of its own");
    QVERIFY(work.isValid() && tree.valid());
    // Names that are not UTF-8 (one with a backslash too), a UTF-8 one with a
    // backslash (kept as it is), a Cyrillic one, two whose byte order is not
    // the order of their UTF-16 code units (U+FF01, U+1F600), and a file in
    // each state.
    const std::vector<ListedEntry> entries = { { "a", Intact }, { "b", Modified }, { "gone", Missing },
        { "dir", Directory }, { "latin1-\xe9", Intact }, { "back\\slash-\xff", Modified },
        { "plain\\back", Intact }, { "\xd0\xb6\xd1\x83\xd0\xba", Intact }, { "skipped", Intact },
        { "\xef\xbc\x81", Intact }, { "\xf0\x9f\x98\x80", Intact } };
    QVERIFY(tree.addAll(entries));
    // A second sum for a, a malformed line.
    tree.list += QByteArray(64, 'e') + " " + tree.path("a") + "\nonefield\n";
    QVERIFY(tree.writeList());
    ignored = tree.path("skip") + ".*";

    const auto digest = [this](const char *name) { return digestOf(tree.path(name)); };
    all = {
        entryFields(tree.path("a"), "intact", digest("a"), { digest("a"), QByteArray(64, 'e') }),
        entryFields(tree.path("b"), "modified", digest("b"), { QByteArray(64, 'a') }),
        entryFields(tree.path("gone"), "not found", QByteArray(), { QByteArray(64, 'b') }),
        entryFields(tree.path("dir"), "error", QByteArray(), { QByteArray(64, 'c') }, "Is a directory"),
        entryFields(tree.path("latin1-\xe9"), "intact", digest("latin1-\xe9"), { digest("latin1-\xe9") }),
        entryFields(
            tree.path("back\\slash-\xff"), "modified", digest("back\\slash-\xff"), { QByteArray(64, 'a') }),
        entryFields(tree.path("plain\\back"), "intact", digest("plain\\back"), { digest("plain\\back") }),
        entryFields(tree.path("\xd0\xb6\xd1\x83\xd0\xba"), "intact", digest("\xd0\xb6\xd1\x83\xd0\xba"),
            { digest("\xd0\xb6\xd1\x83\xd0\xba") }),
        entryFields(tree.path("\xef\xbc\x81"), "intact", digest("\xef\xbc\x81"), { digest("\xef\xbc\x81") }),
        entryFields(tree.path("\xf0\x9f\x98\x80"), "intact", digest("\xf0\x9f\x98\x80"),
            { digest("\xf0\x9f\x98\x80") }),
    };
    std::sort(all.begin(), all.end(), byteLess);
    for (const QByteArrayList &entry : all) {
        if (entry[1] != "intact")
            notIntact.append(entry);
    }
    counts = "listed=11 dropped=1 checked=10 intact=6 modified=2 notFound=1 errors=1 malformedLines=1 "
             "malformedChecksums=0";

    const CliRun shown = runCli({ "--version" });
    QCOMPARE(shown.exitCode, 0);
    version = shown.out.trimmed().split(' ').last();
}

CliRun CliJsonTest::check(const Args &args, const std::optional<QByteArray> &input)
{
    CliLaunch launch;
    launch.args = { "check" };
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.env = { { "XDG_CONFIG_HOME", QFile::encodeName(work.path()) + "/config" } };
    launch.stdinData = input;
    return runCli(launch);
}

// One document per run: the fields of the run, the counts of its summary and
// the entries not intact (all with -v), sorted by the bytes of their paths.
void CliJsonTest::documentOfARun()
{
    for (const bool verbose : { false, true }) {
        const QByteArray json = QFile::encodeName(work.path()) + (verbose ? "/all.json" : "/problems.json");
        Args args { "--no-filters", "--add-ignore", ignored, "--media", tree.media(), "--json", json };
        // The identifier given is written as it is; without the option a
        // random one of the run's own.
        const QByteArray runId = verbose ? QByteArray("web-1/20261218T031244Z/\xd0\xb6 k3x9") : QByteArray();
        if (verbose)
            args.insert(args.end(), { "-v", "--run-id", runId });
        const CliRun run = check(args);
        QVERIFY2(run.exitCode == 1, describe(run).constData());
        QVERIFY2(run.out.endsWith(summary(Counts { 11, 1, 10, 6, 2, 1, 1, 1 })), run.out.constData());

        const JsonReading reading = readJsonReport(json);
        QVERIFY2(reading.ok, reading.problem + "\n" + readAll(json));
        QCOMPARE(reading.field("format"),
            QByteArrayList({ "kavu-integrity-check", "1", "kavu-integrity-cli", version }));
        QCOMPARE(reading.field("host"), QByteArrayList { QSysInfo::machineHostName().toLocal8Bit() });
        QCOMPARE(reading.field("list"), QByteArrayList { tree.listPath().toHex() });
        QCOMPARE(reading.field("filters"), QByteArrayList({ "[]", "[\"" + ignored + "\"]" }));
        QCOMPARE(reading.field("counts"), QByteArrayList { counts });
        QCOMPARE(reading.field("exitStatus"), QByteArrayList { "1" });
        QCOMPARE(reading.field("failure"), QByteArrayList { "-" });
        const QByteArrayList readId = reading.field("runId");
        if (verbose)
            QCOMPARE(readId, QByteArrayList { runId });
        else
            QVERIFY2(readId.size() == 1 && QRegExp(QStringLiteral("[0-9a-f]{32}")).exactMatch(readId[0]),
                readId.join(' ').constData());
        QCOMPARE(reading.entries(), verbose ? all : notIntact);
        QCOMPARE(reading.field("sorted"), QByteArrayList { "yes" });
    }

    // Two runs alike, in one second: random identifiers of their own, so
    // that their reports never have the same bytes.
    QByteArrayList randomIds;
    for (const char *name : { "/first.json", "/second.json" }) {
        const QByteArray json = QFile::encodeName(work.path()) + name;
        const CliRun run = check({ "--no-filters", "--add-ignore", ignored, "--media", tree.media(), "--json", json });
        QVERIFY2(run.exitCode == 1, describe(run).constData());
        randomIds += readJsonReport(json).field("runId");
    }
    QCOMPARE(randomIds.size(), 2);
    QVERIFY2(randomIds[0] != randomIds[1], randomIds[0].constData());

    // The escaped form itself, for the README's rule: backslashes doubled and
    // invalid bytes as \xNN only in a path that is not UTF-8.
    const QByteArray document = readAll(QFile::encodeName(work.path()) + "/all.json");
    QVERIFY2(document.contains("\"path\": \"" + tree.path("back") + "\\\\\\\\slash-\\\\xff\",\n"
                 + "            \"pathEscaped\": true,"),
        document.constData());
    QVERIFY2(document.contains("\"path\": \"" + tree.path("plain") + "\\\\back\""), document.constData());
}

// With "--json -" standard output holds the document alone, -v or not; the
// list read from standard input is named "-".
void CliJsonTest::aloneOnStandardOutput()
{
    const CliRun run = check({ "--no-filters", "--add-ignore", ignored, "--json", "-", "-v", "--list", "-" },
        readAll(tree.listPath()));
    QVERIFY2(run.exitCode == 1, describe(run).constData());
    QCOMPARE(run.err, QByteArray());
    const JsonReading reading = readJsonReport("-", run.out);
    QVERIFY2(reading.ok, reading.problem + "\n" + run.out);
    QCOMPARE(reading.field("list"), QByteArrayList { QByteArray("-").toHex() });
    QCOMPARE(reading.field("counts"), QByteArrayList { counts });
    QCOMPARE(reading.entries(), all);
}

// A run that could not be made still leaves a document, with the failure, no
// count and its run identifier, so that a summary of many hosts can show it.
void CliJsonTest::failedRun_data()
{
    QTest::addColumn<Args>("args");
    QTest::addColumn<QByteArray>("failure"); // @ROOT@ stands for the tree
    QTest::newRow("missing list") << Args {
        "--list", "@ROOT@/no list"
    } << QByteArray("cannot open the checksum list '@ROOT@/no list': No such file or directory");
    QTest::newRow("list that is a directory") << Args { "--list",
        "@ROOT@/media" } << QByteArray("cannot open the checksum list '@ROOT@/media': not a regular file");
    QTest::newRow("a report whose directory is missing")
        << Args { "--list", "@ROOT@/media/gostsums.txt", "--no-filters", "--txt", "@ROOT@/none/r.txt" }
        << QByteArray("cannot write report '@ROOT@/none/r.txt': No such file or directory");
    QTest::newRow("a report that cannot be written at the end")
        << Args { "--list", "@ROOT@/media/gostsums.txt", "--no-filters", "--txt", "@ROOT@/full" }
        << QByteArray("cannot write report '@ROOT@/full': No space left on device");
}

void CliJsonTest::failedRun()
{
    QFETCH(Args, args);
    QFETCH(QByteArray, failure);
    failure.replace("@ROOT@", tree.root);
    for (QByteArray &arg : args)
        arg.replace("@ROOT@", tree.root);
    // Only a report that fails at the end comes after the verdict.
    const bool finished = failure.endsWith("No space left on device");
    const QByteArray full = tree.root + "/full"; // writes to it fail: the disk is full
    QVERIFY(QFile::exists(QFile::decodeName(full)) || symlink("/dev/full", full.constData()) == 0);

    for (const QByteArray &target : { QByteArray("file"), QByteArray("-") }) {
        const QByteArray json = target == "-" ? target : QFile::encodeName(work.path()) + "/failed.json";
        Args withJson = args;
        withJson.insert(withJson.end(), { "--json", json, "--run-id=failed-run" });
        const CliRun run = check(withJson);
        QVERIFY2(run.exitCode == 3, describe(run).constData());
        QVERIFY2(run.err.endsWith("kavu-integrity-cli: " + failure + "\n"), describe(run).constData());
        const JsonReading reading = target == "-" ? readJsonReport("-", run.out) : readJsonReport(json);
        QVERIFY2(reading.ok, reading.problem + "\n" + (target == "-" ? run.out : readAll(json)));
        QCOMPARE(reading.field("exitStatus"), QByteArrayList { "3" });
        QCOMPARE(reading.field("failure"), QByteArrayList { failure });
        QCOMPARE(reading.field("runId"), QByteArrayList { "failed-run" });
        // The counts of a run that got to its verdict stay; the others are 0.
        QCOMPARE(reading.field("counts"),
            QByteArrayList { finished
                    ? QByteArray(counts).replace(
                        "dropped=1 checked=10 intact=6", "dropped=0 checked=11 intact=7")
                    : QByteArray("listed=0 dropped=0 checked=0 intact=0 modified=0 "
                                 "notFound=0 errors=0 malformedLines=0 malformedChecksums=0") });
        QCOMPARE(reading.entries().size(), finished ? notIntact.size() : 0);
        if (target == "file")
            QVERIFY(QFile::remove(QFile::decodeName(json)));
    }
}

// A JSON report that cannot be written fails the run as any report does: at
// once when its directory is missing, at the end (the other reports written
// all the same) when it fails then.
void CliJsonTest::reportThatCannotBeWritten()
{
    const QByteArray txt = QFile::encodeName(work.path()) + "/report.txt";
    const QByteArray missing = tree.root + "/no such dir/report.json";
    const CliRun refused = check({ "-q", "--list", tree.listPath(), "--ignore", ".*", "--add-force",
        tree.path("a"), "--json", missing, "--txt", txt });
    QVERIFY2(refused.exitCode == 3, describe(refused).constData());
    QCOMPARE(refused.err,
        "kavu-integrity-cli: cannot write report '" + missing + "': No such file or directory\n");
    QVERIFY(!QFile::exists(QFile::decodeName(txt)));

    const QByteArray full = QFile::encodeName(work.path()) + "/report.full";
    QVERIFY(symlink("/dev/full", full.constData()) == 0);
    const CliRun run = check({ "-q", "--list", tree.listPath(), "--ignore", ".*", "--add-force",
        tree.path("a"), "--json", full, "--txt", txt });
    QVERIFY2(run.exitCode == 3, describe(run).constData());
    QCOMPARE(run.err, "kavu-integrity-cli: cannot write report '" + full + "': No space left on device\n");
    QVERIFY2(readAll(txt).contains(tree.path("a") + "\t"), readAll(txt).constData());
}

QTEST_GUILESS_MAIN(CliJsonTest)
#include "tst_clijson.moc"
