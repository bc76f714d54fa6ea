// The command line of kavu-integrity-cli, run as a real process: help and
// version, every kind of option error with its message and status, and the
// GNU forms of options (attached and separate values, prefixes, clusters,
// "--") reaching the run.

#include "clifixture.h"
#include "engine/list/defaultfilters.h"

#include <QTemporaryDir>
#include <QtTest>

// Each test starts the program through run and judges it by exit status, standard output and
// standard error. The rows hold only arguments and expected text, so a new case usually needs just
// a row. Option errors and a list that cannot be opened both end with status 3, which is why the
// tests also compare the message.
class CliOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void helpAndVersion_data();
    void helpAndVersion();
    void errors_data();
    void errors();
    void valueForms_data();
    void valueForms();
    void endOfOptions();
    void builtInFilters();

private:
    CliRun run(const std::vector<QByteArray> &args);

    QTemporaryDir dir;
    QByteArray configHome;
};

void CliOptionsTest::initTestCase()
{
    QVERIFY(dir.isValid());
    // An empty configuration directory of the test's own keeps settings in the home of whoever
    // runs the tests from changing the results.
    configHome = QFile::encodeName(dir.filePath(QStringLiteral("config")));
    QVERIFY(QDir().mkpath(QFile::decodeName(configHome)));
}

CliRun CliOptionsTest::run(const std::vector<QByteArray> &args)
{
    CliLaunch launch;
    launch.args = args;
    launch.env = { { "XDG_CONFIG_HOME", configHome } };
    // Thirty seconds, in case a command line is misread and the program sits waiting for input.
    launch.timeoutMs = 30000;
    return runCli(launch);
}

using Args = std::vector<QByteArray>;
// Qt needs this declaration before a std::vector can be a test data column or be read by QFETCH.
Q_DECLARE_METATYPE(Args)

void CliOptionsTest::helpAndVersion_data()
{
    QTest::addColumn<Args>("args");
    QTest::addColumn<QByteArrayList>("expected"); // pieces standard output must hold

    // Shared by the main help and the help of check. Most pieces begin with a line break, so a
    // status number only matches at the start of its line.
    const QByteArrayList exitTable = { "Exit status:\n", "\n  0    check: every checked file is intact",
        "\n  1    check: some file is modified\n",
        "\n  2    check: no file is modified, but some file is not found",
        "\n  3    the run could not be made", "\n  4    check: nothing was checked",
        "\n  5    check --strict: the list has malformed lines\n", "\n  6    check: the list's signature was required",
        "\n  130  interrupted by SIGINT (Ctrl-C), SIGTERM or SIGHUP",
        "\nWhen several apply, the first of 130, 6, 3, 5, 4, 1, 2 is given.",
        "standard output that goes away ends the program quietly by SIGPIPE (141).\n" };
    QTest::newRow("--help") << Args { "--help" }
                            << (QByteArrayList { "Usage: kavu-integrity-cli COMMAND [OPTION]...\n",
                                    "  check ", "  generate " }
                                   + exitTable);
    QTest::newRow("-h") << Args { "-h" } << QByteArrayList { "Usage: kavu-integrity-cli COMMAND" };
    // Top-level options by a prefix only they have, as the commands' options.
    QTest::newRow("--he") << Args { "--he" } << QByteArrayList { "Usage: kavu-integrity-cli COMMAND" };
    // No other main option starts this way, so the prefix is enough.
    QTest::newRow("--vers") << Args { "--vers" } << QByteArrayList { "kavu-integrity-cli 1.3.3\n" };
    // Pieces are looked up one by one, so their order here does not matter, but the spacing and
    // line breaks inside a piece must match the help text exactly.
    QTest::newRow("check --help") << Args { "check", "--help" }
                                  << (QByteArrayList { "Usage: kavu-integrity-cli check [OPTION]... [LIST]\n",
                                          "--list=FILE", "('-': standard input; a\n",
                                          "FIFO or a pipe, such as <(cmd), too)", "--media=DIR",
                                          "(default: /media/cdrom)", "--mount", "-w, --warn", "--strict",
                                          "--ignore-missing", "built-in default lists", "--window-filters",
                                          "--force=RE", "REPLACE", "--add-ignore=RE", "--no-filters",
                                          "--txt=FILE", "--html=FILE", "--xml=FILE", "--json=FILE",
                                          "--syslog", "-j, --jobs=N", "-q, --quiet", "--status",
                                          "-v, --verbose", "-vv is the", "\"listed L, dropped D, checked C",
                                          "S malformed lines\" (\"1 error\", \"1 malformed line\" for one)",
                                          "(\\\\, \\n, \\r, \\xNN)", "--show-filters" }
                                         + exitTable);
    // Help wins over the other options, even ones that would fail the run.
    QTest::newRow("check -q --media=/nowhere -h") << Args { "check", "-q", "--media=/nowhere", "-h" }
                                                  << QByteArrayList { "Usage: kavu-integrity-cli check" };
    // The shared table is not added because generate gives its numbers other meanings: 2 is a file
    // that could not be read or listed, not a file that is missing.
    QTest::newRow("generate --help") << Args { "generate", "--help" }
                                     << (QByteArrayList {
                                            "Usage: kavu-integrity-cli generate [OPTION]... PATH...\n",
                                            "-o, --output=FILE", "('-' or none: standard output)",
                                            "-j, --jobs=N", "Exit status:\n  0    every file was listed\n",
                                            "\n  2    some file could not be read or listed",
                                            "\n  3    the list could not be written",
                                            "\n  130  interrupted by SIGINT", "SIGPIPE (141).\n" });
    // Without -h the same command line is an error, "no PATH given"; asking for help comes before
    // that check.
    QTest::newRow("generate -h without PATH")
        << Args { "generate", "-h" } << QByteArrayList { "Usage: kavu-integrity-cli generate" };
}

void CliOptionsTest::helpAndVersion()
{
    QFETCH(Args, args);
    QFETCH(QByteArrayList, expected);
    const CliRun result = run(args);
    QVERIFY2(result.exitCode == 0, describe(result).constData());
    // Help that was asked for belongs on standard output, so that it can be piped; nothing may go
    // to standard error.
    QCOMPARE(result.err, QByteArray());
    for (const QByteArray &piece : expected)
        QVERIFY2(result.out.contains(piece), (piece + "\nnot in:\n" + result.out).constData());

    // The version is compared whole, unlike the help. It must be the same line from the main
    // options and from the commands, and by prefix too.
    const std::vector<std::vector<QByteArray>> versions { { "--version" }, { "-V" }, { "--v" },
        { "check", "--version" }, { "generate", "--version" }, { "summarize", "--vers" } };
    for (const std::vector<QByteArray> &version : versions) {
        const CliRun shown = run(version);
        QCOMPARE(shown.exitCode, 0);
        QCOMPARE(shown.out, QByteArray("kavu-integrity-cli 1.3.3\n"));
        QCOMPARE(shown.err, QByteArray());
    }
}

void CliOptionsTest::errors_data()
{
    QTest::addColumn<Args>("args");
    QTest::addColumn<QByteArray>("message"); // the first line of standard error
    QTest::addColumn<QByteArray>("hint"); // its second line

    // The hint follows how far parsing got: before a command is recognized it names the main help,
    // afterwards the help of that command.
    const QByteArray mainHint = "Try 'kavu-integrity-cli --help' for more information.";
    const QByteArray checkHint = "Try 'kavu-integrity-cli check --help' for more information.";
    const QByteArray generateHint = "Try 'kavu-integrity-cli generate --help' for more information.";
    const QByteArray jobsRange = " (1 to 1024)";

    QTest::newRow("no command") << Args {} << QByteArray("no command given") << mainHint;
    QTest::newRow("unknown command") << Args { "verify" } << QByteArray("unknown command 'verify'")
                                     << mainHint;
    QTest::newRow("unknown main option")
        << Args { "--frob" } << QByteArray("unrecognized option '--frob'") << mainHint;
    QTest::newRow("unknown long option")
        << Args { "check", "--frob" } << QByteArray("unrecognized option '--frob'") << checkHint;
    // The name ends at the '=', so the value is left out of the message.
    QTest::newRow("unknown long option with value")
        << Args { "check", "--frob=1" } << QByteArray("unrecognized option '--frob'") << checkHint;
    QTest::newRow("unknown short option")
        << Args { "check", "-x" } << QByteArray("invalid option -- 'x'") << checkHint;
    // The letters are read from left to right, and 'x' is reported although -v and -q also exclude
    // each other. An invalid option is found before conflicts are looked at.
    QTest::newRow("unknown short option in a cluster")
        << Args { "check", "-vqx" } << QByteArray("invalid option -- 'x'") << checkHint;
    // Arguments are echoed escaped, as names are.
    QTest::newRow("unknown command with control characters")
        << Args { "ver\x1b[2Jify\n" } << QByteArray("unknown command 'ver\\x1b[2Jify\\n'") << mainHint;
    // These three bytes are valid UTF-8 for U+202E, yet each is escaped, because the character
    // would reorder the text shown after it.
    QTest::newRow("unknown command with a right-to-left override")
        << Args { "\xe2\x80\xaeverify" } << QByteArray("unknown command '\\xe2\\x80\\xaeverify'") << mainHint;
    QTest::newRow("unknown main option with a bell and invalid UTF-8")
        << Args { "--fr\x07ob\xff" } << QByteArray("unrecognized option '--fr\\x07ob\\xff'") << mainHint;
    // Cutting at '=' and escaping work together: the value goes, and the line break in the name is
    // shown as \n, which keeps the message on one line.
    QTest::newRow("unknown long option with a line break")
        << Args { "check", "--fr\nob=1" } << QByteArray("unrecognized option '--fr\\nob'") << checkHint;
    QTest::newRow("unknown short option: ESC")
        << Args { "check", "-v\x1b" } << QByteArray("invalid option -- '\\x1b'") << checkHint;
    // The carriage return is not trimmed as white space, so "4\r" is no number.
    QTest::newRow("jobs with a carriage return")
        << Args { "check", "-j", "4\r" } << QByteArray("invalid number of jobs '4\\r' for -j" + jobsRange)
        << checkHint;
    QTest::newRow("invalid pattern with ESC")
        << Args { "check", "--ignore=(\x1b" }
        << QByteArray("invalid regular expression '(\\x1b' for --ignore: unexpected end") << checkHint;
    // A second operand is refused rather than ignored, so nobody takes an unchecked list for a
    // checked one.
    QTest::newRow("second operand with ESC")
        << Args { "check", "list", "/usr\x1b[2J" }
        << QByteArray("unexpected argument '/usr\\x1b[2J' (check reads one LIST: each list has its own "
                      "signature, summary and report; check them one at a time)")
        << checkHint;
    QTest::newRow("missing value, long")
        << Args { "check", "--media" } << QByteArray("option '--media' requires an argument") << checkHint;
    // The message gives the full name, --media, not the prefix that was typed.
    QTest::newRow("missing value, prefix")
        << Args { "check", "--med" } << QByteArray("option '--media' requires an argument") << checkHint;
    QTest::newRow("missing value, short")
        << Args { "check", "-j" } << QByteArray("option requires an argument -- 'j'") << checkHint;
    QTest::newRow("value for a switch")
        << Args { "check", "--quiet=yes" } << QByteArray("option '--quiet' doesn't allow an argument")
        << checkHint;
    // More than one option starts with --add, so there is no full name to give and the prefix is
    // shown as typed, without its value.
    QTest::newRow("ambiguous prefix")
        << Args { "check", "--add=x" } << QByteArray("option '--add' is ambiguous") << checkHint;
    // 0 and 1025 are the nearest values outside the range of 1 to 1024. The message names the
    // option in the form used, --jobs here and -j in the next row.
    QTest::newRow("jobs zero") << Args { "check", "--jobs", "0" }
                               << QByteArray("invalid number of jobs '0' for --jobs" + jobsRange)
                               << checkHint;
    QTest::newRow("jobs too many") << Args { "check", "-j1025" }
                                   << QByteArray("invalid number of jobs '1025' for -j" + jobsRange)
                                   << checkHint;
    // An argument after -j is its value even when it starts with a dash, so "-3" is a bad number
    // and not an unknown option '3'.
    QTest::newRow("jobs negative") << Args { "check", "-j", "-3" }
                                   << QByteArray("invalid number of jobs '-3' for -j" + jobsRange)
                                   << checkHint;
    // The whole value must be a number; the leading 4 is not taken on its own.
    QTest::newRow("jobs not a number")
        << Args { "check", "--jobs=4x" } << QByteArray("invalid number of jobs '4x' for --jobs" + jobsRange)
        << checkHint;
    // With the '=' the value is present but empty, so this is a bad number and not a missing
    // argument.
    QTest::newRow("jobs empty") << Args { "check", "--jobs=" }
                                << QByteArray("invalid number of jobs '' for --jobs" + jobsRange)
                                << checkHint;
    QTest::newRow("invalid force pattern")
        << Args { "check", "--force", "/usr/(bin" }
        << QByteArray("invalid regular expression '/usr/(bin' for --force: unexpected end") << checkHint;
    QTest::newRow("invalid added ignore pattern")
        << Args { "check", "--add-ignore=[a" }
        << QByteArray("invalid regular expression '[a' for --add-ignore: unexpected end") << checkHint;
    QTest::newRow("quiet and verbose")
        << Args { "check", "-q", "-v" } << QByteArray("options '--quiet' and '--verbose' exclude each other")
        << checkHint;
    // The message has a fixed order and uses long names: -v comes first on the command line, but
    // --status is named first.
    QTest::newRow("status and verbose")
        << Args { "check", "-v", "--status" }
        << QByteArray("options '--status' and '--verbose' exclude each other") << checkHint;
    QTest::newRow("list and media") << Args { "check", "--list", "/l", "--media", "/m" }
                                    << QByteArray("options '--list' and '--media' exclude each other")
                                    << checkHint;
    // Mounting only makes sense for a media point, so --mount is refused even when the list is
    // standard input.
    QTest::newRow("list and mount")
        << Args { "check", "--mount", "--list=-" }
        << QByteArray("option '--mount' mounts the media point: use it with '--media', not with '--list'")
        << checkHint;
    QTest::newRow("no filters and window filters")
        << Args { "check", "--window-filters", "--no-filters" }
        << QByteArray("options '--no-filters' and '--window-filters' exclude each other") << checkHint;
    QTest::newRow("empty list path") << Args { "check", "--list=" }
                                     << QByteArray("option '--list' needs a non-empty argument") << checkHint;
    QTest::newRow("empty JSON path") << Args { "check", "--json", "" }
                                     << QByteArray("option '--json' needs a non-empty argument") << checkHint;
    // One message serves every broken rule, so the rows below differ only in the value: empty, too
    // long, not UTF-8, or holding a control character.
    const QByteArray runIdRule
        = "option '--run-id' needs 1 to 1024 bytes of UTF-8 text without control characters";
    QTest::newRow("empty run identifier") << Args { "check", "--run-id=" } << runIdRule << checkHint;
    QTest::newRow("run identifier with a line break")
        << Args { "check", "--run-id", "a\nb" } << runIdRule << checkHint;
    // The bytes c2 9b are valid UTF-8 for U+009B, so this value fails as a control character; the
    // lone e9 in the next row fails as UTF-8.
    QTest::newRow("run identifier with a C1 control")
        << Args { "check", "--run-id", "a\xc2\x9b" } << runIdRule << checkHint;
    QTest::newRow("run identifier not UTF-8")
        << Args { "check", "--run-id", "caf\xe9" } << runIdRule << checkHint;
    // One byte over the limit. The longest allowed value, 1024 bytes, is accepted in valueForms.
    QTest::newRow("run identifier too long")
        << Args { "check", "--run-id", QByteArray(1025, 'x') } << runIdRule << checkHint;
    QTest::newRow("value for --strict")
        << Args { "check", "--strict=1" } << QByteArray("option '--strict' doesn't allow an argument")
        << checkHint;
    QTest::newRow("a LIST and --list")
        << Args { "check", "--list", "a", "b" } << QByteArray("a LIST and option '--list' (-c) exclude each other")
        << checkHint;
    // The LIST operand counts as --list here, so the message names that option although it was not
    // typed.
    QTest::newRow("a LIST and --media")
        << Args { "check", "--media", "m", "b" }
        << QByteArray("options '--list' and '--media' exclude each other") << checkHint;
    QTest::newRow("empty LIST") << Args { "check", "" } << QByteArray("an empty LIST names no file")
                                << checkHint;
    QTest::newRow("empty report path")
        << Args { "check", "--txt=" } << QByteArray("option '--txt' needs a non-empty argument") << checkHint;
    QTest::newRow("empty media point")
        << Args { "check", "--media", "" } << QByteArray("option '--media' needs a non-empty argument")
        << checkHint;
    QTest::newRow("generate without PATH")
        << Args { "generate" } << QByteArray("no PATH given") << generateHint;
    QTest::newRow("generate, empty PATH")
        << Args { "generate", "" } << QByteArray("an empty PATH names no file") << generateHint;
    // -o is the last argument, so nothing is left to be its value; the PATH before it does not
    // count.
    QTest::newRow("generate, missing output")
        << Args { "generate", "/usr", "-o" } << QByteArray("option requires an argument -- 'o'")
        << generateHint;
    // An option of check is unknown to generate, so the same name can be valid after one command
    // and an error after the other.
    QTest::newRow("generate, check's option") << Args { "generate", "--txt=x", "/usr" }
                                              << QByteArray("unrecognized option '--txt'") << generateHint;
}

void CliOptionsTest::errors()
{
    QFETCH(Args, args);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, hint);
    const CliRun result = run(args);
    QVERIFY2(result.exitCode == 3, describe(result).constData());
    QCOMPARE(result.out, QByteArray());
    // Two lines that each end in a line break split into three parts, the last one empty. An extra
    // line, or a line break echoed without escaping, would make more parts and fail the count.
    const QList<QByteArray> lines = result.err.split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], "kavu-integrity-cli: " + message);
    QCOMPARE(lines[1], hint);
    QCOMPARE(lines[2], QByteArray());
}

// Every form of giving a value is read as the same value: the media point (or
// the list) then names the missing list in the failure.
void CliOptionsTest::valueForms_data()
{
    QTest::addColumn<Args>("args");
    // The space in the path shows that a value reaches the run in one piece.
    const QByteArray media = "/nonexistent/media point";
    QTest::newRow("--media=DIR") << Args { "check", "--media=" + media };
    QTest::newRow("--media DIR") << Args { "check", "--media", media };
    QTest::newRow("unique prefix") << Args { "check", "--me", media };
    // Only the first '=' separates name and value, so --force gets "=x". The second --ignore is
    // the value of the first one, not another option.
    QTest::newRow("value with '=' inside")
        << Args { "check", "--media=" + media, "--force==x", "--ignore", "--ignore" };
    // Read as -v, -v and -j with the value 3: once a letter takes a value, the rest of the cluster
    // is that value.
    QTest::newRow("short cluster and attached value") << Args { "check", "-vvj3", "--media", media };
    // If the first media point won, the message would name /elsewhere and the comparison would
    // fail.
    QTest::newRow("separate short value, last media wins")
        << Args { "check", "--media", "/elsewhere", "-j", "2", "--media", media, "-q" };
    QTest::newRow("--list=FILE") << Args { "check", "--list=" + media + "/gostsums.txt" };
    // The later list replaces "-", so standard input is not read. The failure is printed even with
    // --status.
    QTest::newRow("--list FILE, last list wins")
        << Args { "check", "--list", "-", "-w", "--li", media + "/gostsums.txt", "--status" };
    QTest::newRow("longest run identifier")
        << Args { "check", "--run-id", QByteArray(1024, 'x'), "--media", media };
}

void CliOptionsTest::valueForms()
{
    QFETCH(Args, args);
    const CliRun result = run(args);
    QVERIFY2(result.exitCode == 3, describe(result).constData());
    // Status 3 alone would also fit an option error. The path in the message shows that the
    // options were accepted and the value arrived whole.
    QCOMPARE(result.err,
        QByteArray(
            "kavu-integrity-cli: cannot open the checksum list '/nonexistent/media point/gostsums.txt': "
            "No such file or directory\n"));
    QCOMPARE(result.out, QByteArray());
}

// After "--" everything is a PATH, even what looks like an option.
void CliOptionsTest::endOfOptions()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    // The names must begin with a dash, so they have to be relative to the current directory,
    // which the started program inherits.
    QVERIFY(QDir::setCurrent(work.path()));
    QVERIFY(writeFile(root + "/--help", "not an option\n"));
    QVERIFY(writeFile(root + "/-j", "nor this\n"));
    const CliRun result = run({ "generate", "--", "--help", "-j" });
    // Goes back before the checks below, because a failed check returns at once and would leave
    // the process in a directory that is about to be removed.
    QVERIFY(QDir::setCurrent(QDir::rootPath()));
    QVERIFY2(result.exitCode == 0, describe(result).constData());
    // The names are listed as they were given, without the directory.
    QCOMPARE(result.out, digestOf(root + "/--help") + " --help\n" + digestOf(root + "/-j") + " -j\n");
}

// check --show-filters prints the built-in lists, and the README lists the same.
void CliOptionsTest::builtInFilters()
{
    const CliRun shown = run({ "check", "--show-filters" });
    QVERIFY2(shown.exitCode == 0, describe(shown).constData());
    // Built from the same functions that supply the defaults, force patterns before ignore
    // patterns, so a changed default needs no edit here but does need one in the README.
    QByteArray expected;
    for (const QString &pattern : defaultForceList())
        expected += "force " + pattern.toUtf8() + '\n';
    for (const QString &pattern : defaultIgnoreList())
        expected += "ignore " + pattern.toUtf8() + '\n';
    QCOMPARE(shown.out, expected);
    QByteArray listed;
    for (const QByteArray &line : expected.split('\n')) {
        // The text ends in a line break, so the split leaves an empty last piece, which must not
        // become an indented blank line.
        if (!line.isEmpty())
            listed += "    " + line + '\n';
    }
    // The search is for one unbroken block, indented by four spaces as Markdown code. A pattern
    // missing, out of order or separated by other text fails it.
    QVERIFY2(readAll(QByteArray(KAVU_SOURCE_DIR) + "/cli/README.md").contains(listed),
        "cli/README.md does not list the built-in filters as check --show-filters prints them");
}

QTEST_GUILESS_MAIN(CliOptionsTest)
#include "tst_clioptions.moc"
