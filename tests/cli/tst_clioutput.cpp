// What kavu-integrity-cli check writes and where: names that a terminal could
// take for commands (control characters, bytes that are not UTF-8) printed in
// the escaped form the coreutils sum tools use, and read back to their bytes;
// the same for names in messages; and standard output that cannot be written
// (a full device, a reader that went away), which fails the run with status 3
// and a message while the reports are still written.

#include "clifixture.h"
#include "support/jsonreader.h"

#include <QElapsedTimer>
#include <QtTest>

namespace
{

// The bytes of an escaped name: "\\" a backslash, "\n" a line feed, "\r" a
// carriage return, "\xNN" the byte 0xNN; anything else as it stands.
QByteArray unescaped(const QByteArray &text)
{
    QByteArray out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char kind = text[++i];
        if (kind == 'n') {
            out += '\n';
        } else if (kind == 'r') {
            out += '\r';
        } else if (kind == 'x' && i + 2 < text.size()) {
            out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += kind; // "\\"
        }
    }
    return out;
}

// A result line read back: the name's bytes and its label.
QByteArray nameOfLine(const QByteArray &line, QByteArray *label)
{
    const int separator = line.lastIndexOf(": ");
    *label = line.mid(separator + 2);
    const QByteArray name = line.left(separator);
    return name.startsWith('\\') ? unescaped(name.mid(1)) : name;
}

// True when text holds no control byte but the line breaks and is valid UTF-8.
bool safeForATerminal(const QByteArray &text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7f)
            return false;
    }
    const QString decoded = QString::fromUtf8(text);
    // C1 controls and the bidirectional embeddings, overrides and isolates,
    // which reorder what the terminal shows after them.
    const QRegularExpression controls(QStringLiteral("[\\x80-\\x9f\\x{202a}-\\x{202e}\\x{2066}-\\x{2069}]"));
    return decoded.toUtf8() == text && !decoded.contains(controls);
}

} // namespace

class CliOutputTest : public QObject
{
    Q_OBJECT

private slots:
    void escapedNames_data();
    void escapedNames();
    void namesInMessages();
    void fullOutput();
    void closedPipe();
    void closedStandardStreams_data();
    void closedStandardStreams();
    void linesInListOrder();

private:
    CliRun cli(const std::vector<QByteArray> &args, const QByteArray &stdoutPath = QByteArray(),
        int closeAfter = -1);

    ByteTemporaryDir work;
};

CliRun CliOutputTest::cli(const std::vector<QByteArray> &args, const QByteArray &stdoutPath, int closeAfter)
{
    CliLaunch launch;
    launch.args = args;
    launch.env = { { "XDG_CONFIG_HOME", QFile::encodeName(work.path()) + "/config" } };
    launch.stdoutPath = stdoutPath;
    launch.closeStdoutAfter = closeAfter;
    return runCli(launch);
}

void CliOutputTest::escapedNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("printed"); // the name as the line shows it, marker aside
    QTest::addColumn<bool>("escaped");
    QTest::addColumn<int>("kind");

    QTest::newRow("ESC and BEL: a title sequence")
        << QByteArray("esc\x1b]0;title\x07") << QByteArray("esc\\x1b]0;title\\x07") << true << int(Intact);
    QTest::newRow("screen clear, modified")
        << QByteArray("clear\x1b[2J") << QByteArray("clear\\x1b[2J") << true << int(Modified);
    QTest::newRow("C1 control in UTF-8") << QByteArray("csi\xc2\x9b"
                                                       "2J")
                                         << QByteArray("csi\\xc2\\x9b2J") << true << int(Intact);
    QTest::newRow("DEL") << QByteArray("del\x7f") << QByteArray("del\\x7f") << true << int(Intact);
    QTest::newRow("tab") << QByteArray("tab\there") << QByteArray("tab\\x09here") << true << int(Intact);
    QTest::newRow("carriage return inside")
        << QByteArray("cr\rinside") << QByteArray("cr\\rinside") << true << int(Missing);
    QTest::newRow("backslash") << QByteArray("back\\slash") << QByteArray("back\\\\slash") << true
                               << int(Intact);
    QTest::newRow("Latin-1 byte") << QByteArray("latin1-\xe9") << QByteArray("latin1-\\xe9") << true
                                  << int(Intact);
    QTest::newRow("cut UTF-8 sequence")
        << QByteArray("cut-\xe2\x82") << QByteArray("cut-\\xe2\\x82") << true << int(Intact);
    QTest::newRow("UTF-8 surrogate") << QByteArray("surrogate-\xed\xa0\x80")
                                     << QByteArray("surrogate-\\xed\\xa0\\x80") << true << int(Intact);
    QTest::newRow("right-to-left override")
        << QByteArray("evil\xe2\x80\xaetxt.exe") << QByteArray("evil\\xe2\\x80\\xaetxt.exe") << true
        << int(Modified);
    QTest::newRow("first embedding, last isolate")
        << QByteArray("lre\xe2\x80\xaapdi\xe2\x81\xa9") << QByteArray("lre\\xe2\\x80\\xaapdi\\xe2\\x81\\xa9")
        << true << int(Intact);
    QTest::newRow("first isolate, last embedding control")
        << QByteArray("lri\xe2\x81\xa6pdf\xe2\x80\xac") << QByteArray("lri\\xe2\\x81\\xa6pdf\\xe2\\x80\\xac")
        << true << int(Missing);
    QTest::newRow("line and paragraph separators")
        << QByteArray("ls\xe2\x80\xa8"
                      "ps\xe2\x80\xa9"
                      "end")
        << QByteArray("ls\\xe2\\x80\\xa8ps\\xe2\\x80\\xa9end") << true << int(Intact);
    QTest::newRow("neighbours of the bidirectional controls, as they are")
        << QByteArray("nnbsp\xe2\x80\xafsup\xe2\x81\xb0") << QByteArray("nnbsp\xe2\x80\xafsup\xe2\x81\xb0")
        << false << int(Intact);
    QTest::newRow("Cyrillic, as it is") << QByteArray("\xd0\xb6\xd1\x83\xd0\xba")
                                        << QByteArray("\xd0\xb6\xd1\x83\xd0\xba") << false << int(Intact);
    QTest::newRow("no-break space inside, as it is")
        << QByteArray("nbsp\xc2\xa0inside") << QByteArray("nbsp\xc2\xa0inside") << false << int(Intact);
}

// One line per name, escaped where needed and marked by a leading backslash,
// safe for a terminal, and read back to the name's bytes.
void CliOutputTest::escapedNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, printed);
    QFETCH(bool, escaped);
    QFETCH(int, kind);
    ListedTree tree;
    QVERIFY(tree.valid());
    QVERIFY(tree.add({ name, ListedKind(kind) }));

    const CliRun run = cli({ "check", "-v", "--no-filters", "--list", tree.listPath() });
    QVERIFY2(run.exitCode == (kind == Intact ? 0 : kind == Modified ? 1 : 2), describe(run).constData());
    const QByteArray label = kind == Intact ? "OK" : kind == Modified ? "MODIFIED" : "NOT FOUND";
    const QByteArray line = (escaped ? "\\" : "") + tree.path(printed) + ": " + label;
    QCOMPARE(run.out, line + "\n" + summary(1, kind == Intact, kind == Modified, kind == Missing, 0));
    QVERIFY2(safeForATerminal(run.out), run.out.toHex(' ').constData());

    QByteArray readLabel;
    QCOMPARE(nameOfLine(line, &readLabel), tree.path(name));
    QCOMPARE(readLabel, label);
}

// Messages name files escaped the same way, inside their quotes; a name with
// a line break (which no list can hold, but a list's own name can) too.
void CliOutputTest::namesInMessages()
{
    const QByteArray root = QFile::encodeName(work.path());
    const QByteArray listName = root + "/new\nline\x1b[2J.txt";
    const QByteArray listShown = root + "/new\\nline\\x1b[2J.txt";
    QVERIFY(writeFile(listName, "onefield\n"));

    const CliRun warned = cli({ "check", "-w", "--list", listName });
    QVERIFY2(warned.exitCode == 4, describe(warned).constData());
    QCOMPARE(warned.err, "kavu-integrity-cli: " + listShown + ":1: skipped: no checksum and path\n");

    const QByteArray missing = root + "/gone\x07\xff";
    const CliRun failed = cli({ "check", "--list", missing });
    QVERIFY2(failed.exitCode == 3, describe(failed).constData());
    const QByteArray prefix = "kavu-integrity-cli: cannot open the checksum list '";
    QCOMPARE(failed.err, prefix + root + "/gone\\x07\\xff': No such file or directory\n");
    QVERIFY(safeForATerminal(warned.err + failed.err));
    QCOMPARE(unescaped(failed.err.mid(prefix.size(), failed.err.lastIndexOf('\'') - prefix.size())), missing);
}

// A full standard output fails the run with status 3 and a message, after the
// reports (text and JSON) are written with the full results.
void CliOutputTest::fullOutput()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full on this machine");
    ListedTree tree;
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll({ { "a", Intact }, { "b", Modified } }));
    const QByteArray txt = tree.root + "/report.txt";
    const QByteArray json = tree.root + "/report.json";

    const CliRun run = cli(
        { "check", "--no-filters", "--list", tree.listPath(), "--txt", txt, "--json", json }, "/dev/full");
    QVERIFY2(run.exitCode == 3, describe(run).constData());
    const QByteArray failure
        = "cannot write to standard output: No space left on device (the printed results "
          "are incomplete)";
    QCOMPARE(run.err, "kavu-integrity-cli: " + failure + "\n");
    const QByteArray report = readAll(txt);
    QVERIFY2(
        report.contains(tree.path("a") + "\t") && report.contains(tree.path("b") + "\t"), report.constData());
    if (!pythonPath().isEmpty()) {
        const JsonReading reading = readJsonReport(json);
        QVERIFY2(reading.ok, reading.problem + "\n" + readAll(json));
        QCOMPARE(reading.field("exitStatus"), QByteArrayList { "3" });
        QCOMPARE(reading.field("failure"), QByteArrayList { failure });
        QCOMPARE(reading.field("counts"),
            QByteArrayList { "listed=2 dropped=0 checked=2 intact=1 modified=1 notFound=0 errors=0 "
                             "malformedLines=0 malformedChecksums=0" });
    }

    // With --status nothing is written there, so nothing fails.
    const CliRun status
        = cli({ "check", "--status", "--no-filters", "--list", tree.listPath() }, "/dev/full");
    QVERIFY2(status.exitCode == 1, describe(status).constData());
    QCOMPARE(status.err, QByteArray());
}

// A reader that goes away (`| head -c 200`) ends the printing, not the run:
// the reports hold every file; then the program ends quietly by SIGPIPE, as
// the sum tools do (the JSON report says 141, as a shell would).
void CliOutputTest::closedPipe()
{
    ListedTree tree;
    QVERIFY(tree.valid());
    const int files = 400;
    for (int i = 0; i < files; ++i)
        tree.list += QByteArray(64, 'f') + " "
            + tree.path("missing file with a long name " + QByteArray::number(i)) + "\n";
    QVERIFY(tree.writeList());
    const QByteArray txt = tree.root + "/report.txt";
    const QByteArray json = tree.root + "/report.json";

    // The lines (about 30 KB) outgrow the one-page pipe many times over.
    const CliRun run
        = cli({ "check", "--no-filters", "--list", tree.listPath(), "--txt", txt, "--json", json },
            QByteArray(), 200);
    QVERIFY2(run.signal == SIGPIPE, describe(run).constData());
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(readAll(txt).count("missing file with a long name "), files);
    if (!pythonPath().isEmpty()) {
        const JsonReading reading = readJsonReport(json);
        QVERIFY2(reading.ok, reading.problem);
        QCOMPARE(reading.field("exitStatus"), QByteArrayList { "141" });
        QCOMPARE(reading.entries().size(), files);
    }

    // Asked for nothing but the lines, the run stops at once: a file that would
    // take an hour to hash does not keep it going.
    QVERIFY(makeSparseFile(tree.path("zz-huge"), off_t(1) << 40));
    tree.list += QByteArray(64, 'f') + " " + tree.path("zz-huge") + "\n";
    QVERIFY(tree.writeList());
    QElapsedTimer clock;
    clock.start();
    const CliRun linesOnly
        = cli({ "check", "-v", "--no-filters", "--list", tree.listPath() }, QByteArray(), 200);
    QVERIFY2(linesOnly.signal == SIGPIPE, describe(linesOnly).constData());
    QCOMPARE(linesOnly.err, QByteArray());
    qInfo("ended %lld ms after it started", clock.elapsed());
    QVERIFY(::unlink(tree.path("zz-huge").constData()) == 0);

    // generate's list alike.
    for (int i = 0; i < 300; ++i)
        QVERIFY(writeFile(tree.path("present file with a long name " + QByteArray::number(i)), "x"));
    const CliRun generated = cli({ "generate", tree.root + "/files" }, QByteArray(), 200);
    QVERIFY2(generated.signal == SIGPIPE, describe(generated).constData());
    QCOMPARE(generated.err, builtInDropNote(300, 300));
}

// A standard stream closed at the start (`<&-`, `>&-`) is not taken by a file
// the program opens later: asked to read or write it, the program says it is
// a bad descriptor; the other streams work as ever.
void CliOutputTest::closedStandardStreams_data()
{
    QTest::addColumn<QByteArray>("redirection");
    QTest::addColumn<QByteArrayList>("args"); // LIST, TREE and TXT stand for the fixture's paths
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<bool>("reportWritten");
    QTest::newRow("standard input closed, list read from it")
        << QByteArray("<&-") << QByteArrayList { "check", "--no-filters", "--list", "-" } << 3
        << QByteArray("kavu-integrity-cli: cannot open the checksum list '-': Bad file descriptor\n")
        << false;
    QTest::newRow("standard input closed, list from a file")
        << QByteArray("<&-")
        << QByteArrayList { "check", "--status", "--no-filters", "--list", "LIST", "--txt", "TXT" } << 1
        << QByteArray() << true;
    QTest::newRow("standard input closed, generate -")
        << QByteArray("<&-") << QByteArrayList { "generate", "-" } << 2
        << QByteArray("kavu-integrity-cli: cannot read '-': Bad file descriptor\n") << false;
    QTest::newRow("standard output closed, result lines")
        << QByteArray(">&-")
        << QByteArrayList { "check", "-v", "--no-filters", "--list", "LIST", "--txt", "TXT" } << 3
        << QByteArray("kavu-integrity-cli: cannot write to standard output: Bad file descriptor (the printed "
                      "results are incomplete)\n")
        << true;
    QTest::newRow("standard output closed, nothing printed")
        << QByteArray(">&-") << QByteArrayList { "check", "--status", "--no-filters", "--list", "LIST" } << 1
        << QByteArray() << false;
    QTest::newRow("standard output closed, filter lists")
        << QByteArray(">&-") << QByteArrayList { "check", "--show-filters", "--list", "LIST" } << 3
        << QByteArray("kavu-integrity-cli: cannot write to standard output: Bad file descriptor\n") << false;
    QTest::newRow("standard output closed, generated list")
        << QByteArray(">&-") << QByteArrayList { "generate", "TREE" } << 3
        << builtInDropNote(2, 2)
            + "kavu-integrity-cli: cannot write the list to standard output: Bad file descriptor\n"
        << false;
}

void CliOutputTest::closedStandardStreams()
{
    QFETCH(QByteArray, redirection);
    QFETCH(QByteArrayList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    QFETCH(bool, reportWritten);
    ListedTree tree;
    QVERIFY(tree.valid());
    QVERIFY(tree.addAll({ { "a", Intact }, { "b", Modified } }));
    const QByteArray txt = tree.root + "/report.txt";

    CliLaunch launch;
    launch.prefix = { "/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirection };
    for (const QByteArray &arg : args)
        launch.args.push_back(arg == "LIST" ? tree.listPath()
                : arg == "TREE"             ? tree.root + "/files"
                : arg == "TXT"              ? txt
                                            : arg);
    launch.env = { { "XDG_CONFIG_HOME", QFile::encodeName(work.path()) + "/config" } };
    const CliRun run = runCli(launch);
    QVERIFY2(run.exitCode == status, describe(run).constData());
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, QByteArray());
    if (reportWritten) {
        const QByteArray report = readAll(txt);
        QVERIFY2(report.contains(tree.path("a") + "\t") && report.contains(tree.path("b") + "\t"),
            report.constData());
    }
}

// The result lines come in the order of the list (by path), whichever worker
// ends first: the first file is by far the largest, yet its line comes first,
// and two runs print the same bytes.
void CliOutputTest::linesInListOrder()
{
    ListedTree tree;
    QVERIFY(tree.valid());
    QVERIFY(makeSparseFile(tree.path("a-large"), off_t(256) << 20));
    tree.list += QByteArray(64, 'a') + "  " + tree.path("a-large") + "\n";
    QByteArray expected = tree.path("a-large") + ": MODIFIED\n";
    for (int i = 0; i < 200; ++i) {
        const QByteArray name = "b-" + QByteArray::number(1000 + i);
        QVERIFY(writeFile(tree.path(name), name));
        const bool intact = i % 3 != 0;
        tree.list
            += (intact ? digestOf(tree.path(name)) : QByteArray(64, 'b')) + "  " + tree.path(name) + "\n";
        expected += tree.path(name) + (intact ? ": OK\n" : ": MODIFIED\n");
        tree.list += QByteArray(64, 'c') + "  " + tree.path(name + "-gone") + "\n";
        expected += tree.path(name + "-gone") + ": NOT FOUND\n";
    }
    QVERIFY(tree.writeList());
    const std::vector<QByteArray> args { "check", "-v", "-j4", "--no-filters", "--list", tree.listPath() };
    const CliRun first = cli(args);
    QVERIFY2(first.exitCode == 1, describe(first).constData());
    QCOMPARE(first.out.left(expected.size()), expected);
    const CliRun second = cli(args);
    QCOMPARE(second.out, first.out);
}

QTEST_GUILESS_MAIN(CliOutputTest)
#include "tst_clioutput.moc"
