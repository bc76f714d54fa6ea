// The manual pages as built (dist/man): each renders with man and groff without
// a warning and has a NAME line that man's index reads; kavu-integrity-cli's
// page has a section for each command the program lists, holding every option
// of that command's --help, and the exit statuses, files and examples; the
// window's page has its sections. Both carry the program's version. The
// section on signed lists shows the README's commands for signing and
// trusting a list.

#include "distfixture.h"
#include "version.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace
{

// Takes the bare page name and adds section 1 itself. Passing a path rather than a name makes man
// and lexgrog read the built page, not an installed one of the same name.
QString pagePath(const QString &page)
{
    return distBuildPath("man/man1/") + page + QStringLiteral(".1");
}

// The page as man shows it on a terminal of the given width, plain text, with
// the typographic hyphens and minus signs as ASCII hyphens.
ToolRun render(const QString &page, int width)
{
    // --warnings sends groff's complaints to stderr, which rendersCleanly requires to be empty.
    // The empty MAN_KEEP_FORMATTING makes runTool remove that variable, since a value inherited
    // from the caller would keep the bold and underline codes in piped output and break the text
    // searches.
    ToolRun run = runTool(QStringLiteral("man"),
        { QStringLiteral("--warnings"), QStringLiteral("-l"), pagePath(page) },
        { { QStringLiteral("MANWIDTH"), QString::number(width) },
            { QStringLiteral("MAN_KEEP_FORMATTING"), QString() },
            { QStringLiteral("MANPAGER"), QStringLiteral("cat") },
            { QStringLiteral("PAGER"), QStringLiteral("cat") } });
    QString text = QString::fromUtf8(run.out);
    // In a UTF-8 locale, which runTool sets, groff prints "-" as U+2010 and "\-" as U+2212.
    // Without this step a search for "--help" or "kavu-integrity-cli" could miss text that is
    // there.
    text.replace(QChar(0x2010), QLatin1Char('-')).replace(QChar(0x2212), QLatin1Char('-'));
    run.out = text.toUtf8();
    return run;
}

// The page's sections by their headings (lines in capitals at the left margin).
std::map<QString, QString> sections(const QByteArray &text)
{
    std::map<QString, QString> found;
    QString current;
    // The whole line must consist of capitals and blanks: "EXIT STATUS" matches, while the page's
    // title line with its "(1)" and indented text do not.
    const QRegularExpression heading(QStringLiteral("^[A-Z][A-Z ]*$"));
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        if (heading.match(line).hasMatch()) {
            current = line;
            // Creates the entry even if no text follows, so an empty section still counts as
            // present. A heading that occurs twice adds to the same entry.
            found[current];
        } else if (!current.isEmpty()) {
            found[current] += line + QLatin1Char('\n');
        }
    }
    return found;
}

// The commands that kavu-integrity-cli --help lists under "Commands:".
QStringList commands(const QByteArray &help)
{
    QStringList names;
    bool inside = false;
    for (const QByteArray &line : help.split('\n')) {
        // The list runs from "Commands:" to the next empty line. A name stands after exactly two
        // blanks: "  check   Some text" gives "check", while deeper continuation lines and options
        // are passed over. The size test keeps line[2] within the line.
        if (line.startsWith("Commands:"))
            inside = true;
        else if (inside && line.isEmpty())
            break;
        else if (inside && line.startsWith("  ") && line.size() > 2 && line[2] != ' ' && line[2] != '-')
            names << QString::fromLatin1(line.trimmed().split(' ').front());
    }
    return names;
}

} // namespace

class ManPagesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rendersCleanly_data();
    void rendersCleanly();
    void cliPageFollowsHelp();
    void signedListsAsInReadme();
    void windowPage();
};

// A skip in initTestCase skips every test function of the class, so one missing tool leaves the
// whole program skipped rather than failed.
void ManPagesTest::initTestCase()
{
    for (const char *tool : { "man", "groff", "lexgrog" }) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
}

void ManPagesTest::rendersCleanly_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("kavu-integrity-cli") << QStringLiteral("kavu-integrity-cli");
    QTest::newRow("kavu-integrity-check") << QStringLiteral("kavu-integrity-check");
}

void ManPagesTest::rendersCleanly()
{
    QFETCH(QString, page);
    QVERIFY2(QFile::exists(pagePath(page)), qPrintable(pagePath(page) + QStringLiteral(" was not built")));

    // -z suppresses the formatted page and -ww turns on all warnings, so any output at all is a
    // complaint. The exit status alone is not enough, as groff can warn and still return 0.
    const ToolRun groff = runTool(QStringLiteral("groff"),
        { QStringLiteral("-ww"), QStringLiteral("-z"), QStringLiteral("-man"), pagePath(page) });
    QVERIFY2(groff.succeeded() && groff.err.isEmpty() && groff.out.isEmpty(), groff.describe().constData());
    const ToolRun man = render(page, 80);
    QVERIFY2(man.succeeded() && man.err.isEmpty(), man.describe().constData());
    QVERIFY(man.out.contains(KAVU_VERSION));
    // mandb and lintian read the NAME line with lexgrog: "name - description".
    const ToolRun whatis = runTool(QStringLiteral("lexgrog"), { pagePath(page) });
    QVERIFY2(whatis.succeeded(), whatis.describe().constData());
    // lexgrog prints the file's path, a colon and the quoted NAME line, so the text sought begins
    // at that colon and fixes the name as the first thing inside the quotes.
    QVERIFY2(whatis.out.contains(": \"" + page.toUtf8() + " - "), whatis.out.constData());
}

void ManPagesTest::cliPageFollowsHelp()
{
    const ToolRun help = runTool(cliPath(), { QStringLiteral("--help") });
    QVERIFY2(help.succeeded(), help.describe().constData());
    const QStringList names = commands(help.out);
    // With no names parsed, the loop over the commands below would pass without checking anything.
    QVERIFY2(names.contains(QStringLiteral("check")) && names.contains(QStringLiteral("generate")),
        help.out.constData());

    // The wide page keeps phrases such as "kavu-integrity-cli check" on one line; a line break
    // inside one would defeat the plain text search.
    const ToolRun man = render(QStringLiteral("kavu-integrity-cli"), 200);
    QVERIFY2(man.succeeded(), man.describe().constData());
    const auto page = sections(man.out);
    for (const char *name :
        { "NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO" })
        QVERIFY2(
            page.count(QLatin1String(name)), qPrintable(QStringLiteral("no section ") + QLatin1String(name)));

    for (const QString &command : names) {
        const ToolRun commandHelp = runTool(cliPath(), { command, QStringLiteral("--help") });
        QVERIFY2(commandHelp.succeeded(), commandHelp.describe().constData());
        // "check" is looked up as "CHECK". The heading pattern in sections() admits capitals and
        // blanks only, so a command with a hyphen or digit in its name would need that pattern
        // widened.
        const auto section = page.find(command.toUpper());
        QVERIFY2(section != page.end(), qPrintable(QStringLiteral("no section for ") + command));
        const QStringList options = optionsInHelp(commandHelp.out);
        QVERIFY(options.contains(QStringLiteral("--help")));
        for (const QString &option : options) {
            QVERIFY2(section->second.contains(option),
                qPrintable(command + QStringLiteral(": ") + option + QStringLiteral(" is not in the page")));
        }
        QVERIFY2(
            page.at(QStringLiteral("SYNOPSIS")).contains(QStringLiteral("kavu-integrity-cli ") + command),
            qPrintable(page.at(QStringLiteral("SYNOPSIS"))));
    }

    // Every status of the help's table, once, in EXIT STATUS.
    const QRegularExpression statusLine(
        QStringLiteral("^  ([0-9]+) +\\S"), QRegularExpression::MultilineOption);
    int statuses = 0;
    // Each row of two blanks, a number and a text counts as one status. The blank required after
    // the number in the page keeps "1" from being satisfied by a line for "10".
    for (auto match = statusLine.globalMatch(QString::fromUtf8(help.out)); match.hasNext(); ++statuses) {
        const QString status = match.next().captured(1);
        QVERIFY2(page.at(QStringLiteral("EXIT STATUS"))
                     .contains(QRegularExpression(QStringLiteral("^ +") + status + QStringLiteral(" "),
                         QRegularExpression::MultilineOption)),
            qPrintable(QStringLiteral("exit status ") + status + QStringLiteral(" is not in the page")));
    }
    // Guards against a changed help layout that the pattern no longer matches, which would leave
    // the loop with nothing to check.
    QVERIFY(statuses >= 4);
    // Counted in the whole text because sections() merges repeated headings. The page therefore
    // cannot use these words in capitals anywhere else.
    QCOMPARE(man.out.count("EXIT STATUS"), 1);
    QVERIFY(page.at(QStringLiteral("EXAMPLES")).contains(QStringLiteral("kavu-integrity-cli generate")));
    QVERIFY(page.at(QStringLiteral("FILES")).contains(QStringLiteral("/var/log/kavu-integrity/last.json")));
}

void ManPagesTest::signedListsAsInReadme()
{
    QFile readme(QStringLiteral(KAVU_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    QStringList commandsOfReadme;
    bool inside = false;
    for (const QString &line : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'))) {
        // Any second-level heading opens or closes the section. A "### " line does not start with
        // "## ", so subsections stay inside.
        if (line.startsWith(QLatin1String("## ")))
            inside = line == QLatin1String("## Signed lists");
        else if (inside && line.startsWith(QLatin1String("    ")))
            commandsOfReadme << line.trimmed();
    }
    // Every line indented by four blanks counts, so adding a command to the README's section, or
    // wrapping one over two lines, means changing this number.
    QCOMPARE(commandsOfReadme.size(), 5);

    // Wider than in the other tests: each README command must appear as one complete line of the
    // page, so none may be wrapped.
    const ToolRun man = render(QStringLiteral("kavu-integrity-cli"), 250);
    QVERIFY2(man.succeeded(), man.describe().constData());
    const auto page = sections(man.out);
    const auto section = page.find(QStringLiteral("SIGNED LISTS"));
    QVERIFY2(section != page.end(), "no section SIGNED LISTS");
    QStringList shown;
    // Trimming removes the page's indentation. The list's contains() below then compares whole
    // lines, not parts of them.
    for (const QString &line : section->second.split(QLatin1Char('\n')))
        shown << line.trimmed();
    for (const QString &command : commandsOfReadme)
        QVERIFY2(shown.contains(command), qPrintable(command + QStringLiteral(" is not in the page")));
    // These two are searched as parts of the section's text and do not depend on what was read
    // from the README.
    for (const char *text : { "gpg --detach-sign", "gpg --export KEY > /etc/kavu/trusted-lists/site.gpg" })
        QVERIFY2(section->second.contains(QLatin1String(text)), text);
    QVERIFY(page.at(QStringLiteral("FILES")).contains(QStringLiteral("/etc/kavu/trusted-lists/")));
}

// Checks the rendered text alone, without running the window's program, so a section added to the
// page has to be added here by hand.
void ManPagesTest::windowPage()
{
    const ToolRun man = render(QStringLiteral("kavu-integrity-check"), 200);
    QVERIFY2(man.succeeded(), man.describe().constData());
    const auto page = sections(man.out);
    for (const char *name :
        { "NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT", "FILES", "SEE ALSO" })
        QVERIFY2(
            page.count(QLatin1String(name)), qPrintable(QStringLiteral("no section ") + QLatin1String(name)));
    QVERIFY(page.at(QStringLiteral("FILES")).contains(QStringLiteral("kavu-integrity-check.conf")));
    QVERIFY(page.at(QStringLiteral("SEE ALSO")).contains(QStringLiteral("kavu-integrity-cli(1)")));
}

// The guiless main creates a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(ManPagesTest)
#include "tst_manpages.moc"
