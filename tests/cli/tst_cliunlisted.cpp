// kavu-integrity-cli check --unlisted on real trees: what lies beside the
// listed files and the list does not name (a file, a directory with the
// files below it, a link, a FIFO, a socket, setuid and setgid files), what it
// does not report (listed files, the directories on the way to them, ignored
// paths, a directory whose every file is ignored), a directory that cannot be
// read (an error of its own), names with every byte a name can hold, and how
// the findings reach the verdict, the printing modes, the summary and the
// JSON report.

#include "clifixture.h"
#include "support/jsonreader.h"

#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>

namespace
{

using Args = std::vector<QByteArray>;

enum Addition {
    AddNothing,
    AddFile,
    AddSetuidFile,
    AddSetgidFile,
    AddDirectory, // three files below, one of them setuid, and a subdirectory
    AddEmptyDirectory,
    AddLink,
    AddFifo,
    AddSocket,
    AddIgnoredFile, // dropped by --add-ignore
    AddIgnoredTree, // a directory whose files --add-ignore drops
};

// The listed files: DIR/a and DIR/sub/b, so that sub is on the way to a
// listed file and no finding.
struct Tree {
    ByteTemporaryDir dir;
    QByteArray root;
    QByteArray listPath;

    bool make()
    {
        if (!dir.isValid())
            return false;
        root = QFile::encodeName(dir.path()) + "/d";
        listPath = QFile::encodeName(dir.path()) + "/list.txt";
        if (mkdir(root.constData(), 0755) != 0 || mkdir((root + "/sub").constData(), 0755) != 0)
            return false;
        if (!writeFile(root + "/a", "a\n") || !writeFile(root + "/sub/b", "b\n"))
            return false;
        QByteArray list;
        for (const QByteArray &name : { QByteArray("/a"), QByteArray("/sub/b") })
            list += digestOf(root + name) + "  " + root + name + "\n";
        return writeFile(listPath, list);
    }
};

bool makeSocket(const QByteArray &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return bound;
}

bool add(const QByteArray &root, Addition addition)
{
    const QByteArray path = root + "/new";
    switch (addition) {
    case AddNothing:
        return true;
    case AddFile:
    case AddIgnoredFile:
        return writeFile(path, "added\n");
    case AddSetuidFile:
        return writeFile(path, "#!/bin/sh\n", 04755);
    case AddSetgidFile:
        return writeFile(path, "#!/bin/sh\n", 02755);
    case AddDirectory:
        return mkdir(path.constData(), 0755) == 0 && mkdir((path + "/deeper").constData(), 0755) == 0
            && writeFile(path + "/one", "1\n") && writeFile(path + "/deeper/two", "2\n")
            && writeFile(path + "/deeper/three", "3\n", 04755);
    case AddEmptyDirectory:
        return mkdir(path.constData(), 0755) == 0;
    case AddIgnoredTree:
        return mkdir(path.constData(), 0755) == 0 && writeFile(path + "/one", "1\n");
    case AddLink:
        return symlink("a", path.constData()) == 0;
    case AddFifo:
        return mkfifo(path.constData(), 0644) == 0;
    case AddSocket:
        return makeSocket(path);
    }
    return false;
}

QByteArray summaryWith(int unlisted)
{
    return summaryPlus(summary(2, 2, 0, 0, 0), ", " + QByteArray::number(unlisted) + " unlisted");
}

// The JSON reader's "unlisted" lines, without the path.
QList<QByteArrayList> unlistedFields(const JsonReading &reading)
{
    QList<QByteArrayList> all;
    for (const QByteArray &line : reading.lines) {
        if (line.startsWith("unlisted\t"))
            all.append(line.split('\t').mid(1));
    }
    return all;
}

// What root needs to meet permissions as anyone else: the check run without
// its two file-access capabilities.
Args withoutFileAccessCapabilities()
{
    if (geteuid() != 0)
        return {};
    const QByteArray caps = "-dac_override,-dac_read_search";
    return { "/usr/bin/setpriv", "--inh-caps=" + caps, "--bounding-set=" + caps };
}

} // namespace

Q_DECLARE_METATYPE(Addition)
Q_DECLARE_METATYPE(Args)

class CliUnlistedTest : public QObject
{
    Q_OBJECT

private slots:
    void findings_data();
    void findings();
    void verdictAndPrinting();
    void unreadableDirectory();
    void hostileNames();
    void sameDirectoryByTwoNames();
    void summarized();

private:
    CliRun check(const Args &args, const Args &prefix = {});
};

CliRun CliUnlistedTest::check(const Args &args, const Args &prefix)
{
    CliLaunch launch;
    launch.prefix = prefix;
    launch.args = { "check", "--no-filters" };
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    return runCli(launch);
}

void CliUnlistedTest::findings_data()
{
    QTest::addColumn<Addition>("addition");
    QTest::addColumn<Args>("filters");
    QTest::addColumn<QByteArray>("line"); // after "DIR/new: "; empty: no finding
    QTest::addColumn<QByteArray>("kind"); // in the JSON report
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("filesBelow");

    QTest::newRow("nothing added: listed files and the way to them") << AddNothing << Args {} << QByteArray()
                                                                      << QByteArray() << QByteArray()
                                                                      << QByteArray();
    QTest::newRow("file") << AddFile << Args {} << QByteArray("UNLISTED") << QByteArray("file")
                          << QByteArray("0644") << QByteArray("-");
    QTest::newRow("setuid file") << AddSetuidFile << Args {} << QByteArray("UNLISTED setuid")
                                 << QByteArray("file") << QByteArray("4755") << QByteArray("-");
    QTest::newRow("setgid file") << AddSetgidFile << Args {} << QByteArray("UNLISTED setgid")
                                 << QByteArray("file") << QByteArray("2755") << QByteArray("-");
    QTest::newRow("directory: once, with the files below")
        << AddDirectory << Args {} << QByteArray("UNLISTED (directory, 3 files below, 1 setuid or setgid)")
        << QByteArray("directory") << QByteArray("0755") << QByteArray("3");
    QTest::newRow("empty directory") << AddEmptyDirectory << Args {}
                                     << QByteArray("UNLISTED (directory, 0 files below)")
                                     << QByteArray("directory") << QByteArray("0755") << QByteArray("0");
    QTest::newRow("symbolic link") << AddLink << Args {} << QByteArray("UNLISTED (symbolic link)")
                                   << QByteArray("symbolic link") << QByteArray("0777") << QByteArray("-");
    QTest::newRow("fifo") << AddFifo << Args {} << QByteArray("UNLISTED (fifo)") << QByteArray("fifo")
                          << QByteArray("0644") << QByteArray("-");
    QTest::newRow("socket") << AddSocket << Args {} << QByteArray("UNLISTED (socket)") << QByteArray("socket")
                            << QByteArray() << QByteArray("-");
    QTest::newRow("ignored path") << AddIgnoredFile << Args { "--add-ignore", ".*/new" } << QByteArray()
                                  << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("ignored path, forced back")
        << AddIgnoredFile << Args { "--add-ignore", ".*/new", "--add-force", ".*/ne." } << QByteArray("UNLISTED")
        << QByteArray("file") << QByteArray("0644") << QByteArray("-");
    QTest::newRow("directory whose files are all ignored")
        << AddIgnoredTree << Args { "--add-ignore", ".*/new/.*" } << QByteArray() << QByteArray() << QByteArray()
        << QByteArray();
}

void CliUnlistedTest::findings()
{
    QFETCH(Addition, addition);
    QFETCH(Args, filters);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, filesBelow);
    Tree tree;
    QVERIFY(tree.make());
    umask(022);
    QVERIFY(add(tree.root, addition));

    Args args = filters;
    args.insert(args.end(), { "--unlisted", tree.listPath });
    const CliRun result = check(args);
    const QByteArray expected = line.isEmpty() ? QByteArray() : tree.root + "/new: " + line + "\n";
    QVERIFY2(result.exitCode == (line.isEmpty() ? 0 : 1), describe(result).constData());
    QCOMPARE(result.out, expected + summaryWith(line.isEmpty() ? 0 : 1));
    QCOMPARE(result.err, QByteArray());

    const QByteArray report = QFile::encodeName(tree.dir.path()) + "/report.json";
    args.insert(args.end(), { "--json", report, "--status" });
    const CliRun json = check(args);
    QCOMPARE(json.exitCode, result.exitCode);
    const JsonReading reading = readJsonReport(report);
    QVERIFY2(reading.ok, reading.problem.constData());
    QCOMPARE(reading.field("counts").value(0).contains(" unlisted=" + QByteArray(line.isEmpty() ? "0" : "1")),
        true);
    const QList<QByteArrayList> found = unlistedFields(reading);
    QCOMPARE(found.size(), line.isEmpty() ? 0 : 1);
    if (found.isEmpty())
        return;
    const QByteArrayList &fields = found.first();
    QCOMPARE(QByteArray::fromHex(fields[0]), tree.root + "/new");
    QCOMPARE(fields[1], QByteArray("unlisted"));
    QCOMPARE(fields[2], kind);
    if (!mode.isEmpty()) // a socket's mode follows the umask as the system applies it
        QCOMPARE(fields[3], mode);
    struct stat status;
    QVERIFY(lstat((tree.root + "/new").constData(), &status) == 0);
    QCOMPARE(fields[5], QByteArray::number(qlonglong(status.st_size)));
    QCOMPARE(fields[6], QByteArray(line.contains("setuid") && kind == "file" ? "setuid" : "-"));
    QCOMPARE(fields[7], QByteArray(line.contains("setgid") && kind == "file" ? "setgid" : "-"));
    QCOMPARE(fields[8], filesBelow);
    QCOMPARE(fields[9], QByteArray("-"));
}

// The findings fail the check as a modified file does, after the listed
// files' lines; --unlisted=warn reports them and passes; --quiet prints them
// without the summary, --status not at all; without --unlisted nothing is
// sought and the summary keeps its form.
void CliUnlistedTest::verdictAndPrinting()
{
    Tree tree;
    QVERIFY(tree.make());
    QVERIFY(writeFile(tree.root + "/a", "changed\n"));
    QVERIFY(writeFile(tree.root + "/added", "x\n", 04755));
    const QByteArray lines = tree.root + "/a: MODIFIED\n" + tree.root + "/added: UNLISTED setuid\n";
    const QByteArray summaryLine
        = summaryPlus(summary(Counts { 2, 0, 2, 1, 1, 0, 0, 0 }), ", 1 unlisted");

    CliRun run = check({ "--unlisted", tree.listPath });
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, lines + summaryLine);

    QVERIFY(writeFile(tree.root + "/a", "a\n"));
    const QByteArray unlistedOnly = tree.root + "/added: UNLISTED setuid\n";
    run = check({ "--unlisted=warn", tree.listPath });
    QVERIFY2(run.exitCode == 0, describe(run).constData());
    QCOMPARE(run.out, unlistedOnly + summaryWith(1));
    run = check({ "--unlisted", "-q", tree.listPath });
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, unlistedOnly);
    run = check({ "--unlisted", "--status", tree.listPath });
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray());
    run = check({ tree.listPath });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, summary(2, 2, 0, 0, 0));

    // A listed file that is missing, and its directory with it, is not found
    // (left out with --ignore-missing), never a directory not read.
    QVERIFY(writeFile(tree.listPath,
        readAll(tree.listPath) + digestOf(tree.root + "/a") + "  " + tree.root + "/gone/c\n"));
    run = check({ "--unlisted", "--ignore-missing", tree.listPath });
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, unlistedOnly + summaryPlus(summary(Counts { 3, 0, 3, 2, 0, 1, 0, 0 }), ", 1 unlisted"));

    const CliRun bad = check({ "--unlisted=maybe", tree.listPath });
    QCOMPARE(bad.exitCode, 3);
    QVERIFY2(bad.err.startsWith("kavu-integrity-cli: invalid argument 'maybe' for '--unlisted'"), bad.err);
}

// A directory of listed files that cannot be read is told, counted and makes
// the check incomplete: nothing can be said of what was added there.
void CliUnlistedTest::unreadableDirectory()
{
    if (geteuid() == 0 && !QFile::exists(QStringLiteral("/usr/bin/setpriv")))
        QSKIP("running as root and setpriv (util-linux) is missing");
    Tree tree;
    QVERIFY(tree.make());
    QVERIFY(chmod((tree.root + "/sub").constData(), 0311) == 0); // searchable, not readable
    const CliRun run = check({ "--unlisted", tree.listPath }, withoutFileAccessCapabilities());
    chmod((tree.root + "/sub").constData(), 0755);
    QVERIFY2(run.exitCode == 2, describe(run).constData());
    QCOMPARE(run.out,
        tree.root + "/sub: NOT READ (Permission denied)\n" + summaryPlus(summaryWith(0), ", 1 directory not read"));

    QVERIFY(chmod((tree.root + "/sub").constData(), 0311) == 0);
    const CliRun warned = check({ "--unlisted=warn", "-q", tree.listPath }, withoutFileAccessCapabilities());
    chmod((tree.root + "/sub").constData(), 0755);
    QVERIFY2(warned.exitCode == 0, describe(warned).constData());
    QCOMPARE(warned.out, tree.root + "/sub: NOT READ (Permission denied)\n");
}

// Every byte a name can hold but NUL and '/', in one name of 254 bytes: the
// printed line escapes it as every result line does, and the JSON report's
// path gives the bytes back.
void CliUnlistedTest::hostileNames()
{
    Tree tree;
    QVERIFY(tree.make());
    QByteArray name;
    for (int byte = 1; byte < 256; ++byte) {
        if (byte != '/')
            name += char(byte);
    }
    QVERIFY(writeFile(tree.root + "/" + name, "x\n"));
    // Each byte from 0x80 on stands alone (no valid UTF-8 sequence), so each
    // is escaped, as every control character, the backslash and the line ends.
    QByteArray escaped;
    for (const char c : tree.root + "/" + name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else if (byte < 0x20 || byte >= 0x7f)
            escaped += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
        else
            escaped += c;
    }
    const QByteArray report = QFile::encodeName(tree.dir.path()) + "/report.json";
    const CliRun run = check({ "--unlisted", "--json", report, tree.listPath });
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, "\\" + escaped + ": UNLISTED\n" + summaryWith(1));
    const JsonReading reading = readJsonReport(report);
    QVERIFY2(reading.ok, reading.problem.constData());
    const QList<QByteArrayList> found = unlistedFields(reading);
    QCOMPARE(found.size(), 1);
    QCOMPARE(QByteArray::fromHex(found.first().value(0)), tree.root + "/" + name);
}

// A directory the list reaches by two names (a link to it, as /bin and
// /usr/bin on a merged /usr) is read once: a file listed by either name is
// listed, and a finding is told once.
void CliUnlistedTest::sameDirectoryByTwoNames()
{
    Tree tree;
    QVERIFY(tree.make());
    const QByteArray alias = QFile::encodeName(tree.dir.path()) + "/alias";
    QVERIFY(symlink(tree.root.constData(), alias.constData()) == 0);
    QVERIFY(writeFile(tree.root + "/c", "c\n"));
    QVERIFY(writeFile(tree.root + "/added", "x\n"));
    QVERIFY(writeFile(tree.listPath, readAll(tree.listPath) + digestOf(alias + "/c") + "  " + alias + "/c\n"));
    const CliRun run = check({ "--unlisted", tree.listPath });
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, alias + "/added: UNLISTED\n" + summaryPlus(summary(3, 3, 0, 0, 0), ", 1 unlisted"));
}

// summarize shows the findings of the reports that looked for them: a column
// ("-" for a report that did not look) and their lines in the host's section,
// as check printed them.
void CliUnlistedTest::summarized()
{
    Tree tree;
    QVERIFY(tree.make());
    QVERIFY(writeFile(tree.root + "/added\x1b", "x\n", 04755));
    QVERIFY(mkfifo((tree.root + "/pipe").constData(), 0644) == 0);
    const QByteArray reports = QFile::encodeName(tree.dir.path()) + "/reports";
    QVERIFY(mkdir(reports.constData(), 0755) == 0);
    const CliRun sought = check({ "--unlisted", "--status", "--json", reports + "/a.json", tree.listPath });
    QCOMPARE(sought.exitCode, 1);
    const CliRun plain = check({ "--status", "--json", reports + "/b.json", tree.listPath });
    QCOMPARE(plain.exitCode, 0);

    const CliRun run = runCli({ "summarize", reports });
    QVERIFY2(run.exitCode == 1, describe(run).constData());
    const QList<QByteArray> lines = run.out.split('\n');
    QVERIFY2(lines.value(0).contains(" errors  unlisted  duration "), run.out);
    QVERIFY2(
        lines.value(1).contains("a.json)") && lines.value(1).contains(" 0         2     0.0 s  1 modified"),
        run.out);
    QVERIFY2(
        lines.value(2).contains("b.json)") && lines.value(2).contains(" 0         -     0.0 s  0 intact"),
        run.out);
    QVERIFY2(run.out.endsWith("a.json): modified\n  \\" + tree.root + "/added\\x1b: UNLISTED setuid\n  "
                 + tree.root + "/pipe: UNLISTED (fifo)\n"),
        run.out);
}

QTEST_GUILESS_MAIN(CliUnlistedTest)
#include "tst_cliunlisted.moc"
