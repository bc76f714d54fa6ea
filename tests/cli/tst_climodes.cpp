// generate --with-modes and check on real files: the mode comments that record
// each file's mode and owner, read by check as changes of their own
// ("MODE 0755 -> 4755 setuid", "OWNER a:b -> c:d") that fail the check, and
// skipped as comments by the list loader the window uses, which reads the
// same records from the list with and without them.

#include "clifixture.h"
#include "engine/list/listloader.h"
#include "support/jsonreader.h"

#include <QtTest>

#include <grp.h>
#include <pwd.h>

namespace
{

using Args = std::vector<QByteArray>;

// Gives the owner as USER:GROUP, the form the tests expect in a mode comment. An id without an
// account entry is written as its number, and a path that cannot be read gives an empty array, so
// the comparison using it fails.
QByteArray ownerOf(const QByteArray &path)
{
    struct stat status;
    if (stat(path.constData(), &status) != 0)
        return QByteArray();
    const passwd *user = getpwuid(status.st_uid);
    const group *group = getgrgid(status.st_gid);
    return (user ? QByteArray(user->pw_name) : QByteArray::number(status.st_uid)) + ':'
        + (group ? QByteArray(group->gr_name) : QByteArray::number(status.st_gid));
}

struct Loaded {
    int result = -1;
    QList<QByteArray> records; // "PATH SUM,SUM"
};

Loaded load(const QByteArray &listPath)
{
    Loaded loaded;
    IFIList records;
    loaded.result = loadChecksumList(listPath.constData(), records);
    // The list holds raw pointers that are freed here, so the name and the sums are copied into
    // the line before the record is deleted.
    for (IFI *record : records) {
        // A comma follows each sum, the last one too: a record for /a with the single sum 12ab
        // becomes "/a 12ab,".
        QByteArray line = QByteArray(record->fileName) + ' ';
        for (const char *sum : record->sums)
            line += QByteArray(sum) + ',';
        loaded.records.append(line);
        delete record;
    }
    return loaded;
}

} // namespace

Q_DECLARE_METATYPE(Args)

class CliModesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void modeChanges_data();
    void modeChanges();
    void ownerChange();
    void windowReadsTheSameRecords();

private:
    CliRun cli(const Args &args);
    QByteArray generate(const QByteArray &name);

    // Shared by all the tests, so each test, and each row of a test, needs file names of its own.
    ByteTemporaryDir dir;
    QByteArray root;
};

void CliModesTest::initTestCase()
{
    // Qt Test runs this slot before the others and skips them when it fails, so they can rely on
    // root being set.
    QVERIFY(dir.isValid());
    root = QFile::encodeName(dir.path());
}

CliRun CliModesTest::cli(const Args &args)
{
    return runCli(args);
}

// A list of the file made by generate --with-modes, at root/NAME.list.
QByteArray CliModesTest::generate(const QByteArray &name)
{
    // The list's path is returned only when the run exits with 0. Callers must check for an empty
    // result before they use it.
    const QByteArray list = root + "/" + name + ".list";
    const CliRun run = cli({ "generate", "--with-modes", "-o", list, root + "/" + name });
    return run.exitCode == 0 ? list : QByteArray();
}

void CliModesTest::modeChanges_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<QByteArray>("line"); // after "NAME: "; empty: no change

    QTest::newRow("unchanged") << 0755 << 0755 << QByteArray();
    // Only a gained setuid or setgid bit adds a word after the modes. Losing the bit or gaining
    // the sticky bit is still a change, but has no word.
    QTest::newRow("setuid gained: marked") << 0755 << 04755 << QByteArray("MODE 0755 -> 4755 setuid");
    QTest::newRow("setgid gained: marked") << 0755 << 02755 << QByteArray("MODE 0755 -> 2755 setgid");
    QTest::newRow("setuid lost") << 04755 << 0755 << QByteArray("MODE 4755 -> 0755");
    QTest::newRow("write for all") << 0644 << 0666 << QByteArray("MODE 0644 -> 0666");
    QTest::newRow("sticky") << 0755 << 01755 << QByteArray("MODE 0755 -> 1755");
}

void CliModesTest::modeChanges()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QByteArray, line);
    // The tag becomes part of the file name, so "setuid gained: marked" gives "file
    // setuid_gained__marked". The space after "file" stays, which also tests a path with a space
    // in the mode comment.
    const QByteArray name = "file " + QByteArray(QTest::currentDataTag()).replace(' ', '_').replace(':', '_');
    const QByteArray path = root + "/" + name;
    QVERIFY(writeFile(path, "#!/bin/sh\n", mode_t(before)));
    const QByteArray list = generate(name);
    QVERIFY(!list.isEmpty());
    // The mode is printed in octal and padded to four digits: 0755 gives "755", then "0755", while
    // 04755 already fills the width. The mode comment stands just before the checksum line of its
    // file.
    QCOMPARE(readAll(list),
        "# mode " + QByteArray::number(before, 8).rightJustified(4, '0') + ' ' + ownerOf(path) + ' ' + path
            + "\n" + digestOf(path) + ' ' + path + "\n");
    QVERIFY(chmod(path.constData(), mode_t(after)) == 0);

    const QByteArray json = root + "/report.json";
    const CliRun run = cli({ "check", "--no-filters", "--json", json, list });
    // Only the mode changes, never the content, so the file counts as intact in every row. Exit
    // status 1 then comes from the mode change alone.
    const QByteArray counts = summary(1, 1, 0, 0, 0);
    if (line.isEmpty()) {
        QVERIFY2(run.exitCode == 0, describe(run).constData());
        QCOMPARE(run.out, summaryPlus(counts, ", 0 mode changes"));
    } else {
        QVERIFY2(run.exitCode == 1, describe(run).constData());
        QCOMPARE(run.out, path + ": " + line + "\n" + summaryPlus(counts, ", 1 mode change"));
    }
    const JsonReading reading = readJsonReport(json);
    QVERIFY2(reading.ok, reading.problem.constData());
    const QByteArrayList changes = reading.field("modeChange");
    if (line.isEmpty()) {
        QVERIFY(changes.isEmpty());
        return;
    }
    const QByteArray owner = ownerOf(path);
    // The report gives the path in hexadecimal, the two modes, then the two owners. chmod leaves
    // the owner alone, so both owners are the same.
    QCOMPARE(changes,
        QByteArrayList({ path.toHex(), QByteArray::number(before, 8).rightJustified(4, '0'),
            QByteArray::number(after, 8).rightJustified(4, '0'), owner, owner }));
}

void CliModesTest::ownerChange()
{
    if (geteuid() != 0)
        QSKIP("changing a file's owner needs root");
    const QByteArray path = root + "/owned";
    QVERIFY(writeFile(path, "x\n", 0644));
    QVERIFY(chown(path.constData(), 0, 0) == 0);
    const QByteArray list = generate("owned");
    QVERIFY(!list.isEmpty());
    // User 65534 may have no name on some machines. ownerOf then falls back to the number in the
    // expected line.
    QVERIFY(chown(path.constData(), 65534, 0) == 0);
    const CliRun run = cli({ "check", "--no-filters", "-q", list });
    QVERIFY2(run.exitCode == 1, describe(run).constData());
    const passwd *user = getpwuid(0);
    QVERIFY(user);
    // The name is copied at once because getpwuid may reuse its static storage, and ownerOf calls
    // it again below.
    const QByteArray rootUser(user->pw_name);
    const group *group = getgrgid(0);
    QVERIFY(group);
    const QByteArray rootGroup(group->gr_name);
    QCOMPARE(run.out, path + ": OWNER " + rootUser + ':' + rootGroup + " -> " + ownerOf(path) + "\n");
}

// The mode comments are comments: the loader the window uses reads the same
// records, and check the same outcome, as from the list without them.
void CliModesTest::windowReadsTheSameRecords()
{
    const QByteArray tree = root + "/tree";
    QVERIFY(mkdir(tree.constData(), 0755) == 0);
    QVERIFY(writeFile(tree + "/a", "a\n", 0644));
    // A space and a '#' inside the name must not be taken for a field break or the start of a
    // comment.
    QVERIFY(writeFile(tree + "/b c#d", "b\n", 04755));
    QVERIFY(writeFile(tree + "/caf\xe9", "c\n", 0600));
    const QByteArray withModes = root + "/with.list", plain = root + "/plain.list";
    QCOMPARE(cli({ "generate", "--with-modes", "-o", withModes, tree }).exitCode, 0);
    QCOMPARE(cli({ "generate", "-o", plain, tree }).exitCode, 0);
    // The search needs a line break before the comment, so it misses one on the first line; the
    // second term adds it, as in 2 + 1 = 3.
    QCOMPARE(readAll(withModes).count("\n# mode ") + (readAll(withModes).startsWith("# mode ") ? 1 : 0), 3);

    const Loaded a = load(withModes), b = load(plain);
    QCOMPARE(a.result, int(ListLoaded));
    QCOMPARE(b.result, int(ListLoaded));
    QCOMPARE(a.records.size(), 3);
    // Compares order as well as content: paths, sums and their sequence must all agree.
    QCOMPARE(a.records, b.records);

    const CliRun run = cli({ "check", "--no-filters", "-v", withModes });
    QVERIFY2(run.exitCode == 0, describe(run).constData());
    // The Latin-1 byte is not valid UTF-8, so that line starts with a backslash and shows the byte
    // as \xe9.
    QCOMPARE(run.out,
        tree + "/a: OK\n" + tree + "/b c#d: OK\n\\" + tree + "/caf\\xe9: OK\n"
            + summaryPlus(summary(3, 3, 0, 0, 0), ", 0 mode changes"));
}

QTEST_GUILESS_MAIN(CliModesTest)
#include "tst_climodes.moc"
