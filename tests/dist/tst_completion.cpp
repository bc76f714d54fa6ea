// kavu-integrity-cli's bash completion (dist/completion), sourced into a real
// bash together with bash-completion's functions: what it offers for a table of
// command lines in a directory of files and folders, and its options against
// those the real program accepts and lists in its help.

#include "distfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

const char bashCompletion[] = "/usr/share/bash-completion/bash_completion";

// Calls the function registered for kavu-integrity-cli as bash does on TAB at
// the end of the line, with the words as readline splits them; prints
// COMPREPLY, one entry a line, and every compopt call as "compopt: ARGS"
// (outside a real TAB, bash refuses compopt).
//   bash -c DRIVER driver BASH_COMPLETION COMPLETION LINE WORD...
const char driver[] = R"(
source "$1" || exit 2
source "$2" || exit 2
COMP_LINE=$3
shift 3
compopt() { local IFS=' '; printf 'compopt: %s\n' "$*"; }
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_POINT=${#COMP_LINE}
registration=$(complete -p kavu-integrity-cli) || exit 3
function=${registration#*-F }
function=${function%% *}
"$function" kavu-integrity-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

struct Offer {
    QStringList words; // sorted
    QStringList compopt; // the arguments of each compopt call
    ToolRun run;
};

} // namespace

class CompletionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void offers_data();
    void offers();
    void optionsMatchProgram_data();
    void optionsMatchProgram();

private:
    // words: the command line after the program's name; the last one is the
    // word being completed. A word with '=' reaches bash as readline splits it.
    Offer complete(const QStringList &words);

    QTemporaryDir dir;
};

void CompletionTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
        QSKIP("bash is not installed");
    if (!QFile::exists(QLatin1String(bashCompletion)))
        QSKIP("bash-completion is not installed (scripts/setup.sh --test installs it)");
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    for (const char *folder : { "media", "reports" })
        QVERIFY(root.mkdir(QLatin1String(folder)));
    for (const char *file : { "list.txt", "notes.txt", "report.json", "two words.json" }) {
        QFile f(root.filePath(QLatin1String(file)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
}

Offer CompletionTest::complete(const QStringList &words)
{
    const QString line
        = (QStringList { QStringLiteral("kavu-integrity-cli") } + words).join(QLatin1Char(' '));
    QStringList args = { QStringLiteral("-c"), QLatin1String(driver), QStringLiteral("driver"),
        QLatin1String(bashCompletion), sourcePath("dist/completion/kavu-integrity-cli"), line,
        QStringLiteral("kavu-integrity-cli") };
    // readline ends a word before and after "=": "--list=a" is "--list" "=" "a",
    // and the word being completed in "--list=" is "=".
    for (const QString &word : words) {
        const int equals = word.indexOf(QLatin1Char('='));
        if (equals < 0) {
            args << word;
            continue;
        }
        args << word.left(equals) << QStringLiteral("=");
        if (equals + 1 < word.size())
            args << word.mid(equals + 1);
    }
    Offer offer;
    offer.run = runTool(QStringLiteral("bash"), args, {}, dir.path());
    for (const QByteArray &line : offer.run.out.split('\n')) {
        if (line.startsWith("compopt: "))
            offer.compopt << QString::fromUtf8(line.mid(9));
        else if (!line.isEmpty())
            offer.words << QString::fromUtf8(line);
    }
    offer.words.sort();
    return offer;
}

void CompletionTest::offers_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("expected");

    const QStringList checkOptions = { "--add-force=", "--add-ignore=", "--events=", "--force=", "--help",
        "--html=", "--ignore-missing", "--ignore=", "--jobs=", "--json=", "--list=", "--media=", "--mount",
        "--no-filters", "--quiet", "--require-signature", "--run-id=", "--show-filters", "--status",
        "--strict", "--syslog", "--trust=", "--txt=", "--unlisted", "--verbose", "--version", "--warn",
        "--window-filters", "--xml=" };
    const QStringList everything
        = { "list.txt", "media", "notes.txt", "report.json", "reports", "two words.json" };
    const QStringList folders = { "media", "reports" };

    QTest::newRow("command") << QStringList { "" }
                             << QStringList { "--help", "--version", "check", "generate", "summarize" };
    QTest::newRow("command prefix") << QStringList { "ge" } << QStringList { "generate" };
    QTest::newRow("program options") << QStringList { "--" } << QStringList { "--help", "--version" };
    QTest::newRow("check: its options") << QStringList { "check", "--" } << checkOptions;
    QTest::newRow("check: LIST") << QStringList { "check", "" } << everything;
    QTest::newRow("check: LIST prefix") << QStringList { "check", "-v", "li" } << QStringList { "list.txt" };
    QTest::newRow("check -c FILE") << QStringList { "check", "-c", "l" } << QStringList { "list.txt" };
    QTest::newRow("check -vc FILE") << QStringList { "check", "-vc", "n" } << QStringList { "notes.txt" };
    QTest::newRow("check --events FILE")
        << QStringList { "check", "--events", "rep" } << QStringList { "report.json", "reports" };
    QTest::newRow("check: option prefix")
        << QStringList { "check", "--st" } << QStringList { "--status", "--strict" };
    QTest::newRow("check --media DIR") << QStringList { "check", "--media", "" } << folders;
    QTest::newRow("check --media=DIR") << QStringList { "check", "--media=" } << folders;
    QTest::newRow("check --list FILE")
        << QStringList { "check", "--list", "l" } << QStringList { "list.txt" };
    QTest::newRow("check --json=FILE") << QStringList { "check", "--json=" } << everything;
    QTest::newRow("check -v --txt FILE")
        << QStringList { "check", "-v", "--txt", "n" } << QStringList { "notes.txt" };
    QTest::newRow("check --jobs N") << QStringList { "check", "--jobs", "" } << QStringList();
    QTest::newRow("check -qj N") << QStringList { "check", "-qj", "" } << QStringList();
    QTest::newRow("check --force RE") << QStringList { "check", "--force", "" } << QStringList();
    QTest::newRow("check --run-id ID") << QStringList { "check", "--run-id", "" } << QStringList();
    QTest::newRow("check after a value")
        << QStringList { "check", "--list", "list.txt", "--j" } << QStringList { "--jobs=", "--json=" };
    QTest::newRow("generate: paths") << QStringList { "generate", "" } << everything;
    QTest::newRow("generate: options")
        << QStringList { "generate", "--" }
        << QStringList { "--help", "--jobs=", "--output=", "--sign-with=", "--version", "--with-modes" };
    QTest::newRow("generate -o FILE")
        << QStringList { "generate", "-o", "rep" } << QStringList { "report.json", "reports" };
    QTest::newRow("generate --output=FILE")
        << QStringList { "generate", "--output=", "rep" } << QStringList { "report.json", "reports" };
    QTest::newRow("generate -j N") << QStringList { "generate", "-j", "" } << QStringList();
    QTest::newRow("summarize: reports and folders") << QStringList { "summarize",
        "" } << QStringList { "media", "report.json", "reports", "two words.json" };
    QTest::newRow("summarize: a name with a blank")
        << QStringList { "summarize", "tw" } << QStringList { "two words.json" };
    QTest::newRow("unknown command") << QStringList { "frobnicate", "" } << QStringList();
}

void CompletionTest::offers()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, expected);
    const Offer offer = complete(words);
    QVERIFY2(offer.run.succeeded(), offer.run.describe().constData());
    QVERIFY2(offer.run.err.isEmpty(), offer.run.err.constData());
    QCOMPARE(offer.words, expected);
    // A single "--name=" inserted waits for its value right after the "="; any
    // other single word inserted is followed by a blank.
    if (offer.words.size() == 1) {
        const bool wantsValue = offer.words.front().endsWith(QLatin1Char('='));
        QCOMPARE(offer.compopt.contains(QStringLiteral("-o nospace")), wantsValue);
    }
}

void CompletionTest::optionsMatchProgram_data()
{
    QTest::addColumn<QString>("command");
    for (const char *command : { "check", "generate", "summarize" })
        QTest::newRow(command) << QString::fromLatin1(command);
}

// Every option offered is one the program accepts, taking a value exactly when
// the completion offers it as "--name=": "--name=1 --help" or "--name --help"
// must reach the help. (A flag offered as taking a value fails with "=1"; an
// option offered as a flag that takes a value swallows "--help" and runs.)
// Every option the command's help lists is offered.
void CompletionTest::optionsMatchProgram()
{
    QFETCH(QString, command);
    const ToolRun help = runTool(cliPath(), { command, QStringLiteral("--help") });
    if (command == QLatin1String("summarize") && !help.succeeded())
        QSKIP("this build of the program has no summarize command");
    QVERIFY2(help.succeeded(), help.describe().constData());

    const Offer offer = complete({ command, QStringLiteral("--") });
    QVERIFY2(offer.run.succeeded(), offer.run.describe().constData());
    QVERIFY(!offer.words.isEmpty());
    QStringList offeredNames;
    for (const QString &option : offer.words) {
        const bool takesValue = option.endsWith(QLatin1Char('='));
        const QStringList args
            = { command, takesValue ? option + QLatin1Char('1') : option, QStringLiteral("--help") };
        const ToolRun run = runTool(
            cliPath(), args, { { QStringLiteral("XDG_CONFIG_HOME"), dir.path() } }, dir.path(), 30000);
        QVERIFY2(run.succeeded() && run.out.startsWith("Usage: "),
            qPrintable(args.join(QLatin1Char(' ')) + QLatin1Char('\n') + QString::fromUtf8(run.describe())));
        offeredNames << (takesValue ? option.chopped(1) : option);
    }
    for (const QString &listed : optionsInHelp(help.out))
        QVERIFY2(offeredNames.contains(listed), qPrintable(listed + QStringLiteral(" is not completed")));
}

QTEST_GUILESS_MAIN(CompletionTest)
#include "tst_completion.moc"
