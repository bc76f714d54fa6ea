// The checksum list of kavu-integrity-cli check from anywhere (--list FILE,
// check FILE, --list - on a pipe, a FIFO or a pipe named), its malformed lines (--warn names each with its
// line number and reason, --strict fails on them with status 5), --ignore-missing, and the runs that check
// nothing and end with status 4.

#include "clifixture.h"
#include "support/jsonreader.h"

#include <QElapsedTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

using Args = std::vector<QByteArray>;
using Entries = std::vector<ListedEntry>;

// The list text in UTF-16, with or without its byte order mark.
QByteArray utf16(const QByteArray &utf8, bool bigEndian, bool byteOrderMark)
{
    QString text = QString::fromUtf8(utf8);
    if (byteOrderMark)
        text.prepend(QChar(0xfeff));
    QByteArray out;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xff);
        out += bigEndian ? QByteArray(1, high) + low : QByteArray(1, low) + high;
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Args)
Q_DECLARE_METATYPE(Entries)

class CliListTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fromAnywhere_data();
    void fromAnywhere();
    void pipesTheUserNames_data();
    void pipesTheUserNames();
    void checksumsThatAreNoSums();
    void malformedLines_data();
    void malformedLines();
    void linksToListedFiles_data();
    void linksToListedFiles();
    void ignoreMissing_data();
    void ignoreMissing();
    void nothingChecked_data();
    void nothingChecked();

private:
    CliRun check(const Args &args, const std::optional<QByteArray> &input = std::nullopt);
    // The list text with @A@ and @B@ replaced by the lines of two intact
    // files, @GONE@ by that of a missing one (set by initTestCase, which runs
    // before the data functions).
    QByteArray withLines(QByteArray text) const;

    ListedTree tree;
    QByteArray lineA, lineB, lineGone;
};

void CliListTest::initTestCase()
{
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll({ { "a", Intact }, { "b", Intact } }));
    lineA = digestOf(tree.path("a")) + " " + tree.path("a");
    lineB = digestOf(tree.path("b")) + " " + tree.path("b");
    lineGone = QByteArray(64, '0') + " " + tree.path("gone");
}

CliRun CliListTest::check(const Args &args, const std::optional<QByteArray> &input)
{
    CliLaunch launch;
    launch.args = { "check", "--no-filters" };
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.env = { { "XDG_CONFIG_HOME", tree.root + "/config" } };
    launch.stdinData = input;
    return runCli(launch);
}

QByteArray CliListTest::withLines(QByteArray text) const
{
    return text.replace("@A@", lineA).replace("@B@", lineB).replace("@GONE@", lineGone);
}

// Any list file, by an absolute or a relative path, and standard input on a
// pipe, also a list long enough to arrive in many reads with lines cut
// between them.
void CliListTest::fromAnywhere_data()
{
    QTest::addColumn<QByteArray>("source"); // "absolute", "operand", "relative" or "stdin"
    QTest::addColumn<int>("files");
    QTest::newRow("--list FILE") << QByteArray("absolute") << 2;
    QTest::newRow("check FILE, as sha256sum -c FILE") << QByteArray("operand") << 2;
    QTest::newRow("--list with a relative path") << QByteArray("relative") << 2;
    QTest::newRow("--list - from a pipe") << QByteArray("stdin") << 2;
    QTest::newRow("--list - from a pipe, many reads") << QByteArray("stdin") << 3000;
}

void CliListTest::fromAnywhere()
{
    QFETCH(QByteArray, source);
    QFETCH(int, files);
    QByteArray list = lineA + "\n" + lineB + "\n";
    for (int i = 2; i < files; ++i) {
        const QByteArray path = tree.root + "/many/file-" + QByteArray::number(i);
        QVERIFY(QDir().mkpath(QFile::decodeName(tree.root + "/many")));
        QVERIFY(writeFile(path, QByteArray::number(i)));
        list += digestOf(path) + "  " + path + "\n";
    }
    const QByteArray listPath = tree.root + "/my list.sums";
    QVERIFY(writeFile(listPath, list));

    CliRun run;
    if (source == "stdin") {
        run = check({ "-w", "--list", "-" }, list);
    } else if (source == "operand") {
        run = check({ "-w", listPath });
    } else if (source == "relative") {
        QVERIFY(QDir::setCurrent(QFile::decodeName(tree.root)));
        run = check({ "-w", "--list=my list.sums" });
        QVERIFY(QDir::setCurrent(QDir::rootPath()));
    } else {
        run = check({ "-w", "--list", listPath });
    }
    QVERIFY2(run.exitCode == 0, describe(run).constData());
    QCOMPARE(run.out, summary(files, files, 0, 0, 0));
    QCOMPARE(run.err, QByteArray());
}

// A list the user names may be a FIFO or a pipe (`--list <(ssh host cat
// list)` names one as /dev/fd/N): it is read once a writer comes, and SIGINT
// ends a run that waits for the writer or for the next line.
void CliListTest::pipesTheUserNames_data()
{
    QTest::addColumn<QByteArray>("kind"); // "fifo" or "pipe"
    QTest::addColumn<bool>("writerStalls"); // the writer opens and sends nothing: interrupted
    QTest::newRow("a FIFO") << QByteArray("fifo") << false;
    QTest::newRow("a pipe named by /proc/PID/fd/N, as <(cmd) names one") << QByteArray("pipe") << false;
    QTest::newRow("a FIFO without a writer, interrupted") << QByteArray("fifo") << true;
    QTest::newRow("a pipe whose writer sends nothing, interrupted") << QByteArray("pipe") << true;
}

void CliListTest::pipesTheUserNames()
{
    QFETCH(QByteArray, kind);
    QFETCH(bool, writerStalls);
    const QByteArray list = lineA + "\n" + lineB + "\n";
    QByteArray named;
    int writeEnd = -1, readEnd = -1;
    std::thread writer;
    if (kind == "fifo") {
        named = tree.root + "/list.fifo";
        ::unlink(named.constData());
        QVERIFY(mkfifo(named.constData(), 0600) == 0);
        if (!writerStalls) {
            writer = std::thread([&] {
                const int fd = ::open(named.constData(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0 && ::write(fd, list.constData(), size_t(list.size())) == list.size())
                    ::close(fd);
            });
        }
    } else {
        int ends[2];
        QVERIFY(pipe2(ends, O_CLOEXEC) == 0);
        readEnd = ends[0];
        writeEnd = ends[1];
        named = "/proc/" + QByteArray::number(getpid()) + "/fd/" + QByteArray::number(readEnd);
        if (!writerStalls) {
            QCOMPARE(::write(writeEnd, list.constData(), size_t(list.size())), ssize_t(list.size()));
            ::close(writeEnd);
            writeEnd = -1;
        }
    }
    CliLaunch launch;
    launch.args = { "check", "--no-filters", "--list", named };
    launch.env = { { "XDG_CONFIG_HOME", tree.root + "/config" } };
    QElapsedTimer running;
    running.start();
    bool sent = false;
    launch.whileRunning = [&](pid_t pid, const CliRun &) {
        if (writerStalls && !sent && running.elapsed() > 300) {
            kill(pid, SIGINT);
            sent = true;
        }
    };
    launch.timeoutMs = 30000;
    const CliRun run = runCli(launch);
    if (writer.joinable()) {
        // A run that never opened the FIFO leaves the writer in its open.
        const int release = ::open(named.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer.join();
        if (release >= 0)
            ::close(release);
    }
    for (const int fd : { readEnd, writeEnd }) {
        if (fd >= 0)
            ::close(fd);
    }
    if (writerStalls) {
        QVERIFY2(run.exitCode == 130, describe(run).constData());
        QCOMPARE(run.err, QByteArray("kavu-integrity-cli: interrupted\n"));
    } else {
        QVERIFY2(run.exitCode == 0, describe(run).constData());
        QCOMPARE(run.out, summary(2, 2, 0, 0, 0));
    }
}

// A checksum that is not 64 lowercase hexadecimal digits still makes an entry
// (which never matches), but --warn names its line, the summary and the JSON
// report count it, and --strict fails on it.
void CliListTest::checksumsThatAreNoSums()
{
    const QByteArray a = tree.path("a");
    const QByteArray good = digestOf(a);
    const QByteArray list = good + " " + a + "\n" // line 1: intact
        + "DEADBEEF " + a + "\n" // 2: too short
        + good.left(63) + " " + a + "\n" // 3: 63 digits
        + good + "0 " + a + "\n" // 4: 65 digits
        + good.toUpper() + " " + a + "\n" // 5: uppercase
        + QByteArray(64, 'g') + " " + a + "\n" // 6: not hexadecimal
        + "not a line\n"; // 7: the sum "not" for the path "a line"
    const QByteArray json = tree.root + "/sums.json";
    const CliRun warned = check({ "-w", "--list", "-", "--json", json }, list);
    // The first line makes /a intact; "a line" is not found.
    QVERIFY2(warned.exitCode == 2, describe(warned).constData());
    QByteArray expected;
    for (int line = 2; line <= 7; ++line)
        expected += "kavu-integrity-cli: -:" + QByteArray::number(line)
            + ": checksum is not 64 lowercase hexadecimal digits\n";
    QCOMPARE(warned.err, expected);
    QVERIFY2(warned.out.endsWith(", 6 malformed checksums; list not verified\n"), warned.out.constData());
    if (!pythonPath().isEmpty()) {
        const JsonReading reading = readJsonReport(json);
        QVERIFY2(reading.ok, reading.problem);
        QVERIFY2(reading.field("counts").value(0).contains("malformedChecksums=6"),
            reading.field("counts").join(' ').constData());
    }
    const CliRun strict = check({ "--strict", "--list", "-" }, list);
    QVERIFY2(strict.exitCode == 5, describe(strict).constData());
    const CliRun clean = check({ "--strict", "--list", "-" }, good + " " + a + "\n");
    QVERIFY2(clean.exitCode == 0, describe(clean).constData());
    QCOMPARE(clean.out, summary(1, 1, 0, 0, 0));
}

// Each skipped line is named on standard error with -w, by its line number
// (blank lines and comments count) and its reason; the summary counts them;
// --strict makes them a failure of their own.
void CliListTest::malformedLines_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArrayList>("warnings"); // "LINE: REASON"
    QTest::addColumn<int>("listed");

    const QByteArray oneField = "no checksum and path";
    const QByteArray overlong = "longer than any entry can be";
    const QByteArray nul = "holds NUL bytes (a UTF-16 or binary file?)";
    const QByteArray longText = QByteArray(70000, 'x') + " /some/path";

    QTest::newRow("well-formed") << withLines("# comment\n@A@\n\n@B@") << QByteArrayList {} << 2;
    QTest::newRow("one-field line") << withLines("# a comment\n@A@\nonefield\n\n@B@\n")
                                    << QByteArrayList { "3: " + oneField } << 2;
    QTest::newRow("overlong line") << withLines("@A@\n" + longText + "\n@B@\n")
                                   << QByteArrayList { "2: " + overlong } << 2;
    QTest::newRow("overlong last line without a line break")
        << withLines("@A@\n" + longText) << QByteArrayList { "2: " + overlong } << 1;
    QTest::newRow("CR LF, blanks and comments count as lines")
        << withLines("\r\n# c\r\n   \t\r\n@A@\r\nbad\r\n\r\nworse\r\n")
        << QByteArrayList { "5: " + oneField, "7: " + oneField } << 1;
    QTest::newRow("UTF-16LE list with its byte order mark")
        << utf16(withLines("@A@\n@B@\n"), false, true) << QByteArrayList { "1: " + nul, "2: " + nul } << 0;
    QTest::newRow("UTF-16BE list with its byte order mark")
        << utf16(withLines("@A@\r\n@B@\r\n"), true, true) << QByteArrayList { "1: " + nul, "2: " + nul } << 0;
    QTest::newRow("UTF-16LE list without one, a comment first")
        << utf16(withLines("# sums\n@A@\n"), false, false) << QByteArrayList { "2: " + nul } << 0;
    // "SUM /usr/bin/true<NUL>.evil" would check /usr/bin/true for another line.
    QTest::newRow("a NUL after an entry: no entry")
        << withLines("@A@" + QByteArray(1, '\0') + ".evil-suffix\n@B@\n") << QByteArrayList { "1: " + nul }
        << 1;
    QTest::newRow("a line of NUL bytes is blank")
        << withLines("@A@\n" + QByteArray(3, '\0') + "\n@B@\n") << QByteArrayList {} << 2;
}

void CliListTest::malformedLines()
{
    QFETCH(QByteArray, list);
    QFETCH(QByteArrayList, warnings);
    QFETCH(int, listed);
    const QByteArray listPath = tree.root + "/list.txt";
    QVERIFY(writeFile(listPath, list));

    QByteArray named;
    for (const QByteArray &warning : warnings)
        named += "kavu-integrity-cli: " + listPath + ":" + warning.left(warning.indexOf(':'))
            + ": skipped:" + warning.mid(warning.indexOf(':') + 1) + "\n";
    const QByteArray total = summary(Counts { listed, 0, listed, listed, 0, 0, 0, int(warnings.size()) });
    const int status = listed > 0 ? 0 : 4;

    const CliRun warned = check({ "-w", "--list", listPath });
    QVERIFY2(warned.exitCode == status, describe(warned).constData());
    QCOMPARE(warned.err, named);
    QCOMPARE(warned.out, total);

    const CliRun silent = check({ "--list", listPath });
    QVERIFY2(silent.exitCode == status, describe(silent).constData());
    QCOMPARE(silent.err, QByteArray());
    QCOMPARE(silent.out, total);

    const CliRun strict = check({ "--strict", "--warn", "--list", listPath });
    QVERIFY2(strict.exitCode == (warnings.isEmpty() ? status : 5), describe(strict).constData());
    QCOMPARE(strict.err, named);
    QCOMPARE(strict.out, total);
}

// A listed link is given the sums of the listed file it points to, so a
// listed file replaced by a link to another listed file is intact: -w names
// each entry that passed only by such a sum, and the JSON report shows and
// marks it, with the verdict unchanged. A listed link with a sum of its own
// that matches, a file of its own and a link to an unlisted file are as before.
void CliListTest::linksToListedFiles_data()
{
    QTest::addColumn<QByteArray>("linkTo"); // what b becomes: a link to this, or still a file when empty
    // b's lines: the sum of b's own former content ("own") or of what it links to ("target")
    QTest::addColumn<QByteArrayList>("sumsOfB");
    QTest::addColumn<QByteArray>("state"); // b's entry in the JSON report, or empty: none
    QTest::addColumn<bool>("named");

    QTest::newRow("replaced by a link to another listed file")
        << QByteArray("a") << QByteArrayList { "own" } << QByteArray("intact") << true;
    QTest::newRow("a listed link whose own sum is its target's")
        << QByteArray("a") << QByteArrayList { "target" } << QByteArray() << false;
    QTest::newRow("a listed link with a stale sum of its own, then its target's")
        << QByteArray("a") << QByteArrayList { "own", "target" } << QByteArray() << false;
    QTest::newRow("a file intact by its own sum")
        << QByteArray() << QByteArrayList { "own" } << QByteArray() << false;
    QTest::newRow("replaced by a link to an unlisted file")
        << QByteArray("c") << QByteArrayList { "own" } << QByteArray("modified") << false;
}

void CliListTest::linksToListedFiles()
{
    QFETCH(QByteArray, linkTo);
    QFETCH(QByteArrayList, sumsOfB);
    QFETCH(QByteArray, state);
    QFETCH(bool, named);
    QTemporaryDir temp(QString::fromLocal8Bit(tree.root + "/links-XXXXXX"));
    QVERIFY(temp.isValid());
    const QByteArray dir = QFile::encodeName(temp.path());
    const QByteArray a = dir + "/a", b = dir + "/b";
    QVERIFY(writeFile(a, "the first listed file\n"));
    QVERIFY(writeFile(b, "the second listed file\n"));
    QVERIFY(writeFile(dir + "/c", "a file not listed\n"));
    const QByteArray ownSum = digestOf(b);
    if (!linkTo.isEmpty()) {
        QVERIFY(unlink(b.constData()) == 0);
        QVERIFY(symlink(linkTo.constData(), b.constData()) == 0);
    }
    QByteArray list = digestOf(a) + " " + a + "\n";
    for (const QByteArray &sum : sumsOfB)
        list += (sum == "own" ? ownSum : digestOf(b)) + " " + b + "\n";
    const QByteArray listPath = dir + "/list.txt";
    QVERIFY(writeFile(listPath, list));
    const QByteArray json = dir + "/report.json";
    const int status = state == "modified" ? 1 : 0;

    const CliRun warned = check({ "-w", "--list", listPath, "--json", json });
    QVERIFY2(warned.exitCode == status, describe(warned).constData());
    QCOMPARE(warned.err,
        named ? "kavu-integrity-cli: " + listPath + ": '" + b + "' is intact only by a sum of '" + a
                + "', the listed file it links to\n"
              : QByteArray());
    QVERIFY2(warned.out.endsWith(summary(2, 2 - status, status, 0, 0)), warned.out.constData());
    const CliRun silent = check({ "--list", listPath });
    QVERIFY2(silent.exitCode == status, describe(silent).constData());
    QCOMPARE(silent.err, QByteArray());
    QCOMPARE(silent.out, warned.out);

    if (pythonPath().isEmpty())
        QSKIP("python3 is not installed: the JSON report is not read");
    const JsonReading reading = readJsonReport(json);
    QVERIFY2(reading.ok, reading.problem);
    const QList<QByteArrayList> entries = reading.entries();
    QCOMPARE(entries.size(), state.isEmpty() ? 0 : 1);
    if (!state.isEmpty()) {
        QCOMPARE(entries.first().value(0), b.toHex());
        QCOMPARE(entries.first().value(1), state);
    }
    QCOMPARE(reading.field("intactByLinkTarget"), named ? QByteArrayList { b.toHex() } : QByteArrayList());
}

// Files not found leave the verdict and the printed lines, not the summary.
void CliListTest::ignoreMissing_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("ignoringStatus");
    QTest::addColumn<QByteArray>("summaryLine");

    QTest::newRow("intact and missing")
        << Entries { { "a", Intact }, { "gone", Missing } } << 2 << 0 << summary(2, 1, 0, 1, 0);
    QTest::newRow("every file missing: nothing checked")
        << Entries { { "gone", Missing }, { "lost", Missing } } << 2 << 4 << summary(2, 0, 0, 2, 0);
    QTest::newRow("modified and missing")
        << Entries { { "b", Modified }, { "gone", Missing } } << 1 << 1 << summary(2, 0, 1, 1, 0);
    QTest::newRow("error and missing")
        << Entries { { "dir", Directory }, { "gone", Missing } } << 2 << 2 << summary(2, 0, 0, 1, 1);
    // A file that cannot be reached is not missing: --ignore-missing does not pass it.
    QTest::newRow("a loop of links and missing")
        << Entries { { "loop", LinkLoop }, { "gone", Missing } } << 2 << 2 << summary(2, 0, 0, 1, 1);
}

void CliListTest::ignoreMissing()
{
    QFETCH(Entries, entries);
    QFETCH(int, status);
    QFETCH(int, ignoringStatus);
    QFETCH(QByteArray, summaryLine);
    ListedTree own;
    QVERIFY(own.valid());
    QVERIFY(own.addAll(entries));

    for (const bool ignoring : { false, true }) {
        Args args { "-v", "--list", own.listPath() };
        if (ignoring)
            args.push_back("--ignore-missing");
        const CliRun run = check(args);
        QVERIFY2(run.exitCode == (ignoring ? ignoringStatus : status), describe(run).constData());
        QVERIFY2(run.out.endsWith(summaryLine), run.out.constData());
        QList<QByteArray> lines = run.out.left(run.out.size() - summaryLine.size()).split('\n');
        QList<QByteArray> expected { QByteArray() };
        for (const ListedEntry &entry : entries) {
            if (!ignoring || entry.kind != Missing)
                expected.append(own.resultLine(entry).chopped(1));
        }
        std::sort(lines.begin(), lines.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(lines, expected);
    }
}

// A run that checked no file is no success: status 4, with the summary saying
// why; --strict's status 5 wins.
void CliListTest::nothingChecked_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<Args>("args");
    QTest::addColumn<QByteArray>("summaryLine");
    QTest::addColumn<int>("status");

    QTest::newRow("empty list") << QByteArray("") << Args {} << summary(0, 0, 0, 0, 0) << 4;
    QTest::newRow("comments and blank lines only")
        << QByteArray("# nothing\n\n  \n") << Args {} << summary(0, 0, 0, 0, 0) << 4;
    QTest::newRow("malformed lines only")
        << QByteArray("one\ntwo\n") << Args {} << summary(Counts { 0, 0, 0, 0, 0, 0, 0, 2 }) << 4;
    QTest::newRow("a UTF-16 list") << utf16(withLines("@A@\n"), false, true) << Args {}
                                   << summary(Counts { 0, 0, 0, 0, 0, 0, 0, 1 }) << 4;
    QTest::newRow("filters drop every entry") << withLines("@A@\n@B@\n") << Args { "--ignore", ".*" }
                                              << summary(Counts { 2, 2, 0, 0, 0, 0, 0, 0 }) << 4;
    QTest::newRow("--ignore-missing, every file missing")
        << withLines("@GONE@\n") << Args { "--ignore-missing" } << summary(1, 0, 0, 1, 0) << 4;
    QTest::newRow("--strict outranks it")
        << QByteArray("one\n") << Args { "--strict" } << summary(Counts { 0, 0, 0, 0, 0, 0, 0, 1 }) << 5;
}

void CliListTest::nothingChecked()
{
    QFETCH(QByteArray, list);
    QFETCH(Args, args);
    QFETCH(QByteArray, summaryLine);
    QFETCH(int, status);
    args.insert(args.end(), { "--list", "-" });
    const CliRun run = check(args, list);
    QVERIFY2(run.exitCode == status, describe(run).constData());
    QCOMPARE(run.out, summaryLine);
}

QTEST_GUILESS_MAIN(CliListTest)
#include "tst_clilist.moc"
