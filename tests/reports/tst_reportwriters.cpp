// The three report writers and the header line: exact bytes for ordinary content,
// escaping of hostile paths checked through real parsers (xmllint and QXmlStreamReader).

#include "reportfixture.h"

#include "reports/markupescape.h"
#include "reports/reports.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <clocale>
#include <ctime>
#include <iterator>
#include <sched.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

namespace
{

// The sums differ from one another, so a swapped column or a sum taken from the wrong record
// changes the compared bytes.
const QByteArray sumA = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const QByteArray sumB1 = QByteArray(64, '1');
const QByteArray sumB2 = QByteArray(64, '2');
const QByteArray sumB3 = QByteArray(64, '3');
const QByteArray sumC = "c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0";
const QByteArray sumD = "d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1";
// Longer than the 64 characters that the expected reports keep with left(64), so none of "TAIL42"
// may show up in a report.
const QByteArray longSum = QByteArray(64, 'e') + "TAIL42"; // 70 characters
// The opposite case: a sum under 64 characters is expected as it is, without padding.
const QByteArray shortSum = "abc123";

// Bits, so that a test row can choose any mix of lists: Modified | Errors is 10, AllSections is 1
// + 2 + 4 + 8, and 0 adds no record at all.
enum Section { Intact = 1, Modified = 2, NotFound = 4, Errors = 8, AllSections = 15 };

// Two records per chosen section; the intact one with three sums prints the last added.
void fillOrdinary(ResultFixture &fixture, int sections)
{
    // The records go in the same order as the rows in expectedText, expectedHtml and expectedXml.
    // A record added or moved here needs the same change in all three.
    if (sections & Intact) {
        fixture.add("/usr/bin/ls", { sumA.constData() }, StateIntact);
        fixture.add("/home/пользователь/файл.txt",
            { sumB1.constData(), sumB2.constData(), sumB3.constData() }, StateIntact);
    }
    if (sections & Modified) {
        fixture.add("/usr/lib/lib a.so", { longSum.constData() }, StateModified, sumC.constData());
        fixture.add("/opt/short", { shortSum.constData() }, StateModified, sumD.constData());
    }
    if (sections & NotFound) {
        fixture.add("/nonexistent/x", { sumA.constData() }, StateNotFound);
        // The tab tells the formats apart: text and HTML are expected to carry it raw, XML as a
        // character reference.
        fixture.add("/tmp/a\tb", { sumA.constData() }, StateNotFound);
    }
    if (sections & Errors) {
        // An error record has no current sum, hence the null, and carries an errno value, which
        // the expected reports turn into words through errorText.
        fixture.add("/root/secret", { sumA.constData() }, StateError, nullptr, EACCES);
        fixture.add("/dev/bad", { sumA.constData() }, StateError, nullptr, EIO);
    }
}

// The wording comes from the C library at run time instead of being a literal here. It depends on
// the locale, which initTestCase sets for the whole process.
QByteArray errorText(int error)
{
    return QByteArray(strerror(error));
}

// Builds the pattern from the names the kernel gives now. They are escaped because they may hold
// pattern characters: the usual unset domain "(none)" would otherwise be read as a group and its
// parentheses would not match. Both names are put in by one arg() call, so a "%2" inside the host
// name is not replaced in turn.
QRegularExpression headerPattern()
{
    struct utsname host = {};
    uname(&host);
    return QRegularExpression(
        QStringLiteral("^Проверка целостности файлов ([A-Z][a-z]{2} \\d{2} [A-Z][a-z]{2} "
                       "\\d{4} \\d{2}:\\d{2}:\\d{2}) на хосте %1\\.%2\\.\n$")
            .arg(QRegularExpression::escape(QString::fromLocal8Bit(host.nodename)),
                QRegularExpression::escape(QString::fromLocal8Bit(host.domainname))));
}

// Checks the header line against the pattern and that its time is now.
bool headerIsValid(const QByteArray &line, QString *why)
{
    // The pattern ends with the newline, so the line must be passed with it. Group 1 is the time
    // alone, which is parsed below.
    QRegularExpressionMatch match = headerPattern().match(QString::fromUtf8(line));
    if (!match.hasMatch()) {
        *why = "header line does not match: " + QString::fromUtf8(line);
        return false;
    }
    // Zeroed first, because strptime sets only the fields its format names.
    struct tm parsed = {};
    QByteArray when = match.captured(1).toLatin1();
    if (!strptime(when.constData(), "%a %d %b %Y %T", &parsed)) {
        *why = "time not parsable: " + match.captured(1);
        return false;
    }
    // Lets mktime find out whether summer time applies. With the zero left from the
    // initialisation, a header written in summer time would come out an hour off, far outside the
    // range below.
    parsed.tm_isdst = -1;
    // Positive when the header lies in the past. A header written 5 seconds ago gives 5 and
    // passes; one 121 seconds old or 3 seconds ahead fails.
    double age = difftime(time(nullptr), mktime(&parsed));
    if (age < -2 || age > 120) {
        *why = QString("header time is %1 s away from now").arg(age);
        return false;
    }
    return true;
}

// The bytes from start up to and including the first newline.
QByteArray lineAt(const QByteArray &bytes, int start)
{
    // For "ab\ncd" and start 0, end is 2 and the 3 bytes "ab\n" are returned. Without a newline
    // the result is empty, which headerIsValid then rejects.
    int end = bytes.indexOf('\n', start);
    return end < 0 ? QByteArray() : bytes.mid(start, end - start + 1);
}

// The header is passed in because its time cannot be known beforehand; callers cut it from the
// report and check it on its own. The titles and column lines stand outside the conditions, so an
// empty list is still expected to have them.
QByteArray expectedText(const QByteArray &header, int sections)
{
    QByteArray out = header;
    out += "Файлы, целостность которых не нарушена:\n";
    out += "###Файл\t\t\t\t\t\tКонтр. сумма\n";
    if (sections & Intact) {
        out += "/usr/bin/ls\t" + sumA + "\n";
        out += "/home/пользователь/файл.txt\t" + sumB3 + "\n";
    }
    out += "Файлы, целостность которых нарушена:\n";
    out += "###Файл\t\t\t\t\t\tТек. контр. сумма\t\tКонтр. сумма\n";
    if (sections & Modified) {
        // The current sum comes before the listed one here, while the HTML table has them the
        // other way round.
        out += "/usr/lib/lib a.so\t" + sumC + "\t" + longSum.left(64) + "\n";
        out += "/opt/short\t" + sumD + "\t" + shortSum + "\n";
    }
    out += "Файлы, из списка, которые не были найдены:\n";
    out += "###Файл\n";
    if (sections & NotFound) {
        out += "/nonexistent/x\n";
        out += "/tmp/a\tb\n";
    }
    out += "Файлы, из списка, проверку целостности которых не удалось провести из-за ошибки:\n";
    out += "###Файл\t\t\t\t\t\tОшибка\n";
    if (sections & Errors) {
        out += "/root/secret\t" + errorText(EACCES) + "\n";
        out += "/dev/bad\t" + errorText(EIO) + "\n";
    }
    return out;
}

// As in the text report, a list without records keeps its title and column row. The header brings
// its own newline, so "</h1>" is expected at the start of the next line.
QByteArray expectedHtml(const QByteArray &header, int sections)
{
    const QByteArray table = "<table align=\"center\" border=\"1\">\n";
    QByteArray out = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf8\">";
    out += "<title>Контроль целостности</title></head><body>\n";
    out += "<h1>" + header + "</h1>\n";
    out += "<h2>Файлы, целостность которых не нарушена:</h2>\n" + table;
    // The line break inside the tag is part of the expected bytes, here and in the error rows,
    // while the other rows have it after the tag. Markup allows white space before the closing
    // bracket, so parsers see the same table, but tidying it here would break the comparison.
    out += "<tr\n>\t<td>Файл</td>\n\t<td>Контр. сумма</td>\n</tr\n>";
    if (sections & Intact) {
        out += "<tr>\n\t<td>/usr/bin/ls</td>\n\t<td>" + sumA + "</td>\n</tr>\n";
        out += "<tr>\n\t<td>/home/пользователь/файл.txt</td>\n\t<td>" + sumB3 + "</td>\n</tr>\n";
    }
    out += "</table>";
    out += "<h2>Файлы, целостность которых нарушена:</h2>\n" + table;
    out += "<tr>\n\t<td>Файл</td>\n\t<td>Контр. сумма</td>\n\t<td>Тек. контр. сумма</td>\n</tr>\n";
    if (sections & Modified) {
        out += "<tr>\n\t<td>/usr/lib/lib a.so</td>\n\t<td>" + longSum.left(64) + "</td>\n\t<td>" + sumC
            + "</td>\n</tr>\n";
        out += "<tr>\n\t<td>/opt/short</td>\n\t<td>" + shortSum + "</td>\n\t<td>" + sumD + "</td>\n</tr>\n";
    }
    out += "</table>";
    out += "<h2>Файлы, из списка, которые не были найдены:</h2>\n" + table;
    out += "<tr>\n\t<td>Файл</td>\n</tr>\n";
    if (sections & NotFound) {
        out += "<tr>\n\t<td>/nonexistent/x</td>\n</tr>\n";
        out += "<tr>\n\t<td>/tmp/a\tb</td>\n</tr>\n";
    }
    out += "</table>";
    out += "<h2>Файлы, из списка, проверку целостности которых не удалось провести из-за ошибки:</h2>\n"
        + table;
    out += "<tr>\n\t<td>Файл</td>\n\t<td>Ошибка</td>\n</tr>\n";
    if (sections & Errors) {
        out += "<tr\n>\t<td>/root/secret</td>\n\t<td>" + errorText(EACCES) + "</td>\n</tr\n>";
        out += "<tr\n>\t<td>/dev/bad</td>\n\t<td>" + errorText(EIO) + "</td>\n</tr\n>";
    }
    out += "</table>";
    out += "</body></html>";
    return out;
}

// Takes no header, as this format has none. Unlike the other two, a list without records leaves no
// element: with sections 0 only the declaration and an empty report element remain. There is no
// newline after the last tag.
QByteArray expectedXml(int sections)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report>\n";
    if (sections & Intact) {
        out += "<intOKFiles>\n";
        out += "<file filename=\"/usr/bin/ls\" gostsumorig=\"" + sumA + "\"/>\n";
        out += "<file filename=\"/home/пользователь/файл.txt\" gostsumorig=\"" + sumB3 + "\"/>\n";
        out += "</intOKFiles>\n";
    }
    if (sections & Modified) {
        out += "<intFailedFiles>\n";
        out += "<file filename=\"/usr/lib/lib a.so\" gostsumorig=\"" + longSum.left(64) + "\" gostsumcur=\""
            + sumC + "\"/>\n";
        out += "<file filename=\"/opt/short\" gostsumorig=\"" + shortSum + "\" gostsumcur=\"" + sumD
            + "\"/>\n";
        out += "</intFailedFiles>\n";
    }
    if (sections & NotFound) {
        out += "<notFoundFiles>\n";
        out += "<file filename=\"/nonexistent/x\"/>\n";
        out += "<file filename=\"/tmp/a&#9;b\"/>\n"; // a tab survives attribute normalisation only as a
                                                     // reference
        out += "</notFoundFiles>\n";
    }
    if (sections & Errors) {
        out += "<errFiles>\n";
        out += "<file filename=\"/root/secret\" error=\"" + errorText(EACCES) + "\"/>\n";
        out += "<file filename=\"/dev/bad\" error=\"" + errorText(EIO) + "\"/>\n";
        out += "</errFiles>\n";
    }
    out += "</report>";
    return out;
}

// The defaults describe a tool that never ran. An exit code of -1 also stands for a run that
// crashed or was killed, so it cannot be taken for a success.
struct ToolRun {
    bool started = false;
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Waits up to 10 seconds for the start and 30 for the end, so a tool that hangs makes the test
// fail instead of blocking it. The tool is looked up by name in the PATH.
ToolRun runXmllint(const QStringList &arguments)
{
    ToolRun run;
    QProcess process;
    process.start(QStringLiteral("xmllint"), arguments);
    if (!process.waitForStarted(10000))
        return run;
    run.started = true;
    if (!process.waitForFinished(30000)) {
        process.kill();
        // The killed process has to be waited for before its status is read. It then counts as
        // crashed, which gives the exit code -1 below.
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

// Undoes the byte escapes of the HTML and XML writers: "\\" is a backslash, "\xNN" the byte 0xNN.
QByteArray unescapeBytes(const QString &value)
{
    // Goes from left to right and tries the doubled backslash first. That keeps an escaped
    // backslash before "x41" from being read as the byte 0x41: "\\x41" becomes "\x41", not "\A". A
    // backslash that starts neither form is copied as it is.
    QByteArray text = value.toUtf8();
    QByteArray out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            // The condition above has made sure that two characters follow the "x". For "\xe9"
            // they are "e9", giving the byte 0xe9; the 3 added here and the loop's own step pass
            // over all four characters.
            out += char(text.mid(i + 2, 2).toInt(nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

// Qt Test runs initTestCase first and then the slots in order, each once per row of the slot with
// the same name and "_data". The report tests share one directory but use a fixture of their own
// for each row.
class TestReportWriters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void headerLine();
    void headerNamesHostAndDomain_data();
    void headerNamesHostAndDomain();
    void textReportBytes_data();
    void textReportBytes();
    void htmlReportBytes_data();
    void htmlReportBytes();
    void xmlReportBytes_data();
    void xmlReportBytes();
    void escapingRules_data();
    void escapingRules();
    void hostileValuesInHtml();
    void hostileValuesInXml();

private:
    // Removed with its contents when the test object goes. Rows of one test write to the same file
    // name, so a later row replaces the report of the one before.
    QTemporaryDir dir;
    // Empty when the tool is not installed; the two tests with hostile values are then skipped,
    // while the byte comparisons still run.
    QString xmllint;
};

void TestReportWriters::initTestCase()
{
    // Day and month names and error texts in the C locale, whatever the environment.
    setlocale(LC_ALL, "C");
    // A failure in initTestCase keeps the other tests from running, so they may rely on the
    // directory.
    QVERIFY(dir.isValid());
    xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
}

void TestReportWriters::headerLine()
{
    FILE *stream = tmpfile();
    QVERIFY(stream);
    int written = reportHeader(stream);
    // The position after writing is the number of bytes, which reportHeader must also return. The
    // rewind that follows is needed as well, since a stream may not go from writing to reading
    // without repositioning.
    long size = ftell(stream);
    rewind(stream);
    QByteArray line(int(size), '\0');
    QCOMPARE(fread(line.data(), 1, size_t(size), stream), size_t(size));
    fclose(stream);

    QCOMPARE(written, int(size));
    QString why;
    QVERIFY2(headerIsValid(line, &why), qPrintable(why));
}

void TestReportWriters::headerNamesHostAndDomain_data()
{
    QTest::addColumn<QByteArray>("domain");
    QTest::addColumn<QByteArray>("ending");
    // The name and the domain are joined by a dot and the sentence ends with one, so an empty
    // domain leaves two in a row.
    QTest::newRow("empty domain keeps both dots") << QByteArray() << QByteArray(" на хосте report-node..\n");
    QTest::newRow("domain") << QByteArray("example.org")
                            << QByteArray(" на хосте report-node.example.org.\n");
}

void TestReportWriters::headerNamesHostAndDomain()
{
    QFETCH(QByteArray, domain);
    QFETCH(QByteArray, ending);
    // A UTS namespace of its own lets one thread name the host freely without touching
    // the machine's names.
    QByteArray line;
    // The worker only records its error, because QSKIP works by returning from the test function,
    // which it cannot do from inside the lambda. The errno value must be taken in the worker, as
    // each thread has its own.
    int setupError = 0;
    std::thread worker([&] {
        // The order matters: the names are set only once unshare has succeeded, otherwise the
        // machine itself would be renamed. It needs privileges, and without them the test is
        // skipped. The 11 is the length of "report-node".
        if (unshare(CLONE_NEWUTS) != 0 || sethostname("report-node", 11) != 0
            || setdomainname(domain.constData(), size_t(domain.size())) != 0) {
            setupError = errno;
            return;
        }
        char *buffer = nullptr;
        size_t size = 0;
        FILE *stream = open_memstream(&buffer, &size);
        reportHeader(stream);
        // The stream must be closed before buffer and size are used, since they are brought up to
        // date only by a flush or a close. The memory then belongs to the caller, hence the free
        // below.
        fclose(stream);
        line = QByteArray(buffer, int(size));
        free(buffer);
    });
    // Only after the join may line and setupError be read here, as the worker writes both without
    // a lock.
    worker.join();
    if (setupError)
        QSKIP(qPrintable(
            "cannot rename the host in a namespace: " + QString::fromLocal8Bit(strerror(setupError))));
    QVERIFY2(line.endsWith(ending), line.constData());
    QVERIFY(line.startsWith("Проверка целостности файлов "));
}

void TestReportWriters::textReportBytes_data()
{
    QTest::addColumn<int>("sections");
    QTest::newRow("all four lists") << int(AllSections);
    QTest::newRow("all lists empty") << 0;
    // Leaves the first and third lists empty between filled ones, which shows that a list without
    // records does not disturb its neighbours.
    QTest::newRow("modified and errors only") << int(Modified | Errors);
}

void TestReportWriters::textReportBytes()
{
    QFETCH(int, sections);
    // The writer is given only a path, so the records must be in the fixture before it is called.
    ResultFixture fixture;
    fillOrdinary(fixture, sections);
    QString path = dir.filePath("report.txt");
    QCOMPARE(writeTextReport(QFile::encodeName(path).constData()), 0);

    QByteArray actual = readAll(path);
    // The header is taken from the report itself, so the full comparison below proves nothing
    // about it; headerIsValid does that.
    QByteArray header = lineAt(actual, 0);
    QString why;
    QVERIFY2(headerIsValid(header, &why), qPrintable(why));
    QCOMPARE(actual, expectedText(header, sections));
}

void TestReportWriters::htmlReportBytes_data()
{
    // Adds the same columns and rows to the table of the HTML test, so every format is checked
    // with the same lists.
    textReportBytes_data();
}

void TestReportWriters::htmlReportBytes()
{
    QFETCH(int, sections);
    ResultFixture fixture;
    fillOrdinary(fixture, sections);
    QString path = dir.filePath("report.html");
    QCOMPARE(writeHtmlReport(QFile::encodeName(path).constData()), 0);

    QByteArray actual = readAll(path);
    int h1 = actual.indexOf("<h1>");
    // Rejects both a missing heading (-1) and one at the very start. The 4 added below is the
    // length of "<h1>".
    QVERIFY(h1 > 0);
    QByteArray header = lineAt(actual, h1 + 4);
    QString why;
    QVERIFY2(headerIsValid(header, &why), qPrintable(why));
    QCOMPARE(actual, expectedHtml(header, sections));
}

void TestReportWriters::xmlReportBytes_data()
{
    textReportBytes_data();
}

void TestReportWriters::xmlReportBytes()
{
    QFETCH(int, sections);
    ResultFixture fixture;
    fillOrdinary(fixture, sections);
    QString path = dir.filePath("report.xml");
    QCOMPARE(writeXmlReport(QFile::encodeName(path).constData()), 0);
    // With no header and so no time in it, the whole file is known in advance.
    QCOMPARE(readAll(path), expectedXml(sections));
}

// Each row gives the input, a limit in input bytes (-1 for none) and the results of both escapers,
// which differ where HTML and XML allow different characters.
void TestReportWriters::escapingRules_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QByteArray>("xml");
    const int all = -1;
    QTest::newRow("ordinary") << QByteArray("/usr/bin/ls") << all << QByteArray("/usr/bin/ls")
                              << QByteArray("/usr/bin/ls");
    // The apostrophe is escaped for HTML only; in XML it may stay, as the attribute values stand
    // in double quotes.
    QTest::newRow("markup") << QByteArray("<a href=\"x\">&'") << all
                            << QByteArray("&lt;a href=&quot;x&quot;&gt;&amp;&#39;")
                            << QByteArray("&lt;a href=&quot;x&quot;&gt;&amp;'");
    // XML needs references for all three, because a parser turns raw ones in an attribute into
    // spaces. HTML keeps tab and newline, but the carriage return becomes a byte escape.
    QTest::newRow("tab newline cr") << QByteArray("a\tb\nc\rd") << all << QByteArray("a\tb\nc\\x0dd")
                                    << QByteArray("a&#9;b&#10;c&#13;d");
    QTest::newRow("control bytes") << QByteArray("a\x01\x0c\x1f\x7f") << all
                                   << QByteArray("a\\x01\\x0c\\x1f\\x7f")
                                   << QByteArray("a\\x01\\x0c\\x1f\\x7f");
    // The characters U+0080, U+0085, U+009F and U+00A0. XML 1.0 allows them all, while for HTML
    // the first three are escaped byte by byte and only U+00A0, just past the control range,
    // stays.
    QTest::newRow("C1 controls") << QByteArray("\xc2\x80\xc2\x85\xc2\x9f\xc2\xa0") << all
                                 << QByteArray("\\xc2\\x80\\xc2\\x85\\xc2\\x9f\xc2\xa0")
                                 << QByteArray("\xc2\x80\xc2\x85\xc2\x9f\xc2\xa0");
    // The input is C:\x41 as plain text. Doubling its backslash keeps it apart from an escaped
    // byte, so the name can be recovered.
    QTest::newRow("backslash") << QByteArray("C:\\x41") << all << QByteArray("C:\\\\x41")
                               << QByteArray("C:\\\\x41");
    QTest::newRow("cyrillic and emoji")
        << QByteArray("файл-\xf0\x9f\x98\x80") << all << QByteArray("файл-\xf0\x9f\x98\x80")
        << QByteArray("файл-\xf0\x9f\x98\x80");
    // 0xe9 would begin a sequence of three bytes, but "t" cannot continue it. Only the bad byte is
    // escaped, and the "t" after it is kept.
    QTest::newRow("latin-1") << QByteArray("\xe9t\xe9") << all << QByteArray("\\xe9t\\xe9")
                             << QByteArray("\\xe9t\\xe9");
    // These two bytes would decode to 0x2f, a slash, in a longer form than UTF-8 allows, so each
    // of them is escaped.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << all << QByteArray("\\xc0\\xaf")
                                    << QByteArray("\\xc0\\xaf");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << all << QByteArray("\\xed\\xa0\\x80")
                               << QByteArray("\\xed\\xa0\\x80");
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << all
                                     << QByteArray("\\xf4\\x90\\x80\\x80")
                                     << QByteArray("\\xf4\\x90\\x80\\x80");
    QTest::newRow("non-character U+FFFE") << QByteArray("\xef\xbf\xbe") << all
                                          << QByteArray("\\xef\\xbf\\xbe") << QByteArray("\\xef\\xbf\\xbe");
    // XML 1.0 excludes U+FFFE and U+FFFF but allows these three non-characters, so only the HTML
    // form escapes them. U+FFFD is an ordinary character and stays in both.
    QTest::newRow("non-characters U+FDD0, U+1FFFF, U+10FFFE; U+FFFD")
        << QByteArray("\xef\xb7\x90\xf0\x9f\xbf\xbf\xf4\x8f\xbf\xbe\xef\xbf\xbd") << all
        << QByteArray("\\xef\\xb7\\x90\\xf0\\x9f\\xbf\\xbf\\xf4\\x8f\\xbf\\xbe\xef\xbf\xbd")
        << QByteArray("\xef\xb7\x90\xf0\x9f\xbf\xbf\xf4\x8f\xbf\xbe\xef\xbf\xbd");
    QTest::newRow("truncated sequence")
        << QByteArray("x\xe2\x82") << all << QByteArray("x\\xe2\\x82") << QByteArray("x\\xe2\\x82");
    // The limit of 3 keeps "a", "b" and the first byte of a two-byte letter. That byte is now
    // incomplete and is escaped as in the row above.
    QTest::newRow("limit cuts a sequence")
        << QByteArray("ab\xd0\xb6") << 3 << QByteArray("ab\\xd0") << QByteArray("ab\\xd0");
    // The limit counts input, not output: two brackets are read and eight characters come out.
    QTest::newRow("limit on markup") << QByteArray("<<<<") << 2 << QByteArray("&lt;&lt;")
                                     << QByteArray("&lt;&lt;");
}

void TestReportWriters::escapingRules()
{
    QFETCH(QByteArray, input);
    QFETCH(int, limit);
    QFETCH(QByteArray, html);
    QFETCH(QByteArray, xml);
    size_t bound = limit < 0 ? std::string::npos : size_t(limit);
    QCOMPARE(QByteArray::fromStdString(htmlEscaped(input.constData(), bound)), html);
    QCOMPARE(QByteArray::fromStdString(xmlAttributeEscaped(input.constData(), bound)), xml);
}

namespace
{

const QByteArray scriptPath = "/tmp/<script>alert('x')</script>";
const QByteArray markupPath = "/srv/a&b;c'd\"e>f<g";
// Sums are escaped like paths. This one is well under 64 characters, so it is expected whole.
const QByteArray badSum = "bad\"sum'<&>";
// Names that neither report can carry as they are.
const QByteArray byteNames[] = {
    "/tmp/tab\there\nnew\rcr",
    "/tmp/ctl\x01\x0c\x1b\x7f",
    "/tmp/c1-\xc2\x85\xc2\x9b",
    "/tmp/latin1-\xe9t\xe9",
    "/tmp/back\\slash\\x41",
    "/tmp/nonchar-\xef\xbf\xbe\xef\xbf\xbf\xef\xb7\x90\xf4\x8f\xbf\xbf",
    "/tmp/surrogate-\xed\xa0\x80",
    "/tmp/overlong-\xc0\xaf",
    "/tmp/truncated-\xe2\x82",
    "/tmp/кириллица/файл",
    "/tmp/emoji-\xf0\x9f\x98\x80",
};

// One walk over the cells of the four tables, as an HTML parser sees them.
struct ParsedHtml {
    QString h1;
    // The titles and the tables are filled in document order, so an index means the same list in
    // both.
    QStringList h2;
    QList<QList<QStringList>> tables; // table -> rows -> cells
};

// Follows the document with one pointer, text, which says where characters go: to the heading or
// cell that is open, or nowhere when null, so white space between tags and the page title are
// dropped. Tables, rows and cells are appended as their tags arrive.
bool parseXhtml(const QByteArray &xhtml, ParsedHtml &page, QString *why)
{
    QXmlStreamReader reader(xhtml);
    QString *text = nullptr;
    QString cell;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            QStringRef name = reader.name();
            if (name == QLatin1String("h1")) {
                text = &page.h1;
            } else if (name == QLatin1String("h2")) {
                page.h2.append(QString());
                // The pointer into the list stays good because the closing tag clears it before
                // another title is appended.
                text = &page.h2.last();
            } else if (name == QLatin1String("table")) {
                page.tables.append(QList<QStringList>());
            } else if (name == QLatin1String("tr") && !page.tables.isEmpty()) {
                page.tables.last().append(QStringList());
            } else if (name == QLatin1String("td")) {
                cell.clear();
                text = &cell;
            } else if (text) {
                *why = "unexpected element inside a text: " + name.toString();
                // Reached when a value is read as markup: an unescaped "<b>" in a path would open
                // an element within its cell, whereas an escaped one arrives as characters.
                return false;
            }
        } else if (reader.isEndElement()) {
            // A cell is stored at its closing tag, since its text may come in several pieces.
            if (reader.name() == QLatin1String("td") && !page.tables.isEmpty()
                && !page.tables.last().isEmpty())
                page.tables.last().last().append(cell);
            if (reader.name() == QLatin1String("td") || reader.name() == QLatin1String("h1")
                || reader.name() == QLatin1String("h2"))
                text = nullptr;
        } else if (reader.isCharacters() && text) {
            *text += reader.text();
        }
    }
    // The loop also ends at a parse error, so a document cut short is told from a complete one
    // only here.
    if (reader.hasError()) {
        *why = reader.errorString();
        return false;
    }
    return true;
}

} // namespace

void TestReportWriters::hostileValuesInHtml()
{
    if (xmllint.isEmpty())
        QSKIP("xmllint (libxml2-utils) is not installed");
    ResultFixture fixture;
    fixture.add(scriptPath, { badSum.constData() }, StateIntact);
    fixture.add(markupPath, { sumA.constData() }, StateModified, sumC.constData());
    fixture.add("/tmp/тест & <b>bold</b>", { sumA.constData() }, StateNotFound);
    for (const QByteArray &name : byteNames)
        fixture.add(name, { sumA.constData() }, StateNotFound);
    fixture.add("/etc/\"quoted\"", { sumA.constData() }, StateError, nullptr, EACCES);
    QString path = dir.filePath("hostile.html");
    QCOMPARE(writeHtmlReport(QFile::encodeName(path).constData()), 0);

    // libxml2's HTML parser complains of bad UTF-8 and of characters that no
    // document may carry, also as references.
    ToolRun run = runXmllint({ "--html", "--xmlout", "--encode", "UTF-8", path });
    QVERIFY2(run.started, "xmllint did not start");
    // The messages are checked besides the exit code, because an HTML parser repairs what it can
    // and goes on.
    QVERIFY2(run.exitCode == 0 && run.errors.isEmpty(), run.errors.constData());
    ParsedHtml page;
    QString why;
    QVERIFY2(parseXhtml(run.output, page, &why), qPrintable(why));

    // The heading keeps the newline that the writer put before the closing tag, which the header
    // pattern needs.
    QVERIFY2(headerIsValid(page.h1.toUtf8(), &why), qPrintable(why));
    QCOMPARE(page.h2,
        QStringList({ "Файлы, целостность которых не нарушена:", "Файлы, целостность которых нарушена:",
            "Файлы, из списка, которые не были найдены:",
            "Файлы, из списка, проверку целостности которых не удалось провести из-за ошибки:" }));
    QCOMPARE(page.tables.size(), 4);
    QCOMPARE(page.tables[0],
        QList<QStringList>(
            { { "Файл", "Контр. сумма" }, { QString::fromUtf8(scriptPath), QString(badSum) } }));
    QCOMPARE(page.tables[1],
        QList<QStringList>({ { "Файл", "Контр. сумма", "Тек. контр. сумма" },
            { QString::fromUtf8(markupPath), QString(sumA), QString(sumC) } }));
    // The column row, the one path added by itself and the 11 of byteNames make 13 rows.
    QCOMPARE(page.tables[2].size(), 2 + int(std::size(byteNames)));
    QCOMPARE(page.tables[2][0], QStringList({ "Файл" }));
    QCOMPARE(page.tables[2][1], QStringList({ "/tmp/тест & <b>bold</b>" }));
    for (size_t i = 0; i < std::size(byteNames); ++i) {
        const QStringList &row = page.tables[2][int(i) + 2];
        QCOMPARE(row.size(), 1);
        // The names cannot be in the page byte for byte, so the test is that undoing the escapes
        // gives back exactly the original.
        QCOMPARE(unescapeBytes(row[0]), byteNames[i]);
    }
    QCOMPARE(page.tables[3],
        QList<QStringList>(
            { { "Файл", "Ошибка" }, { "/etc/\"quoted\"", QString::fromLocal8Bit(strerror(EACCES)) } }));
}

void TestReportWriters::hostileValuesInXml()
{
    if (xmllint.isEmpty())
        QSKIP("xmllint (libxml2-utils) is not installed");
    // Serves for both what was added and what was read back. A field stays empty where the section
    // has no such attribute.
    struct Expected {
        QString section;
        QByteArray filename;
        QByteArray orig;
        QByteArray cur;
        QByteArray error;
    };
    const QByteArray names[] = {
        scriptPath,
        markupPath,
        "/tmp/tab\there\nnew\rcr",
        "/tmp/ctl\x01\x1b\x7f",
        "/tmp/latin1-\xe9t\xe9",
        "/tmp/back\\slash\\x41",
        "/tmp/nonchar-\xef\xbf\xbe",
        "/tmp/surrogate-\xed\xa0\x80",
        "/tmp/overlong-\xc0\xaf",
        "/tmp/truncated-\xe2\x82",
        "/tmp/кириллица/файл",
        "/tmp/emoji-\xf0\x9f\x98\x80",
    };
    // Both arrays are indexed by kind, so their orders must agree, and they must follow the order
    // of the sections in the report.
    const IFIState states[] = { StateIntact, StateModified, StateNotFound, StateError };
    const QString sections[] = { "intOKFiles", "intFailedFiles", "notFoundFiles", "errFiles" };
    ResultFixture fixture;
    QList<Expected> expected[4];
    int n = 0;
    for (const QByteArray &name : names) {
        // Deals the 12 names out in turn, three to each state: the first, fifth and ninth are
        // intact, the second, sixth and tenth modified, and so on.
        int kind = n++ % 4;
        QByteArray orig = kind == 0 ? badSum : sumA;
        fixture.add(name, { orig.constData() }, states[kind], kind == 1 ? sumC.constData() : nullptr,
            kind == 3 ? EACCES : 0);
        // Only the first two sections carry the listed sum, and only the second the current one.
        // An attribute that is absent reads as empty, so the empty values here also check that it
        // was not written.
        expected[kind].append({ sections[kind], name, kind < 2 ? orig : QByteArray(),
            kind == 1 ? sumC : QByteArray(), kind == 3 ? errorText(EACCES) : QByteArray() });
    }
    QString path = dir.filePath("hostile.xml");
    QCOMPARE(writeXmlReport(QFile::encodeName(path).constData()), 0);

    // libxml2 is strict: it rejects bad UTF-8, stray markup and references to characters
    // that XML 1.0 cannot carry.
    ToolRun run = runXmllint({ "--noout", path });
    QVERIFY2(run.started, "xmllint did not start");
    QVERIFY2(run.exitCode == 0 && run.errors.isEmpty(), run.errors.constData());

    // The file is read again with Qt's parser, which gives the attribute values with their
    // references resolved.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&file);
    QList<Expected> seen[4];
    QStringList order;
    QString section;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        QString name = reader.name().toString();
        if (name == QLatin1String("report"))
            continue;
        // Any element other than the root and "file" starts a new section, so one with an unknown
        // name ends up in order and fails the comparison below.
        if (name != QLatin1String("file")) {
            section = name;
            order.append(name);
            continue;
        }
        int kind = order.size() - 1;
        // Guards the index: a file before any section would give -1, and a fifth section 4.
        QVERIFY(kind >= 0 && kind < 4);
        QXmlStreamAttributes attributes = reader.attributes();
        // Only the path needs its byte escapes undone; the sums and error texts used here hold no
        // backslash or bad byte.
        seen[kind].append({ section, unescapeBytes(attributes.value("filename").toString()),
            attributes.value("gostsumorig").toString().toUtf8(),
            attributes.value("gostsumcur").toString().toUtf8(),
            attributes.value("error").toString().toUtf8() });
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    // Since the position of a section decides its kind, this also proves that each group of files
    // stood under the right name, which the loop below does not compare.
    QCOMPARE(order, QStringList({ "intOKFiles", "intFailedFiles", "notFoundFiles", "errFiles" }));
    for (int kind = 0; kind < 4; ++kind) {
        // Equal sizes must be established first, as the loop indexes both lists together.
        QCOMPARE(seen[kind].size(), expected[kind].size());
        for (int i = 0; i < seen[kind].size(); ++i) {
            QCOMPARE(seen[kind][i].filename, expected[kind][i].filename);
            QCOMPARE(seen[kind][i].orig, expected[kind][i].orig);
            QCOMPARE(seen[kind][i].cur, expected[kind][i].cur);
            QCOMPARE(seen[kind][i].error, expected[kind][i].error);
        }
    }
}

// Creates a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestReportWriters)
#include "tst_reportwriters.moc"
