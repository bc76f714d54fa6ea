// The checksum list parser and loader. The byte-level line parser and the path
// order are compared with the plain Qt formulation of the list format (decode,
// trim, "#" test, QRegExp "(\S+)\s+(\S.*)", UTF-16 order) over a table of
// tricky lines and many random ones; the loader is run on real list files and
// real symbolic links.

#include "engine/list/listline.h"
#include "engine/list/listloader.h"
#include "engine/list/listpaths.h"
#include "engine/list/pathorder.h"
#include "support/filedigest.h"
#include "support/fixturefiles.h"
#include "support/hangguard.h"
#include "support/listlineoracle.h"
#include "support/processfigures.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

// A literal with its NUL bytes.
template <size_t N> QByteArray bytes(const char (&text)[N])
{
    // N counts the literal's closing NUL, so N - 1 bytes are kept: "a\0b" has N = 4 and gives 3
    // bytes. The explicit length matters, because QByteArray made from a bare pointer would stop
    // at the first NUL and give just "a".
    return QByteArray(text, int(N - 1));
}

// The outcome of parsing one line, with the fields as decoded text, so that both parsers can be
// compared in the same terms. Equality takes in the fields even where entry is false: a line
// rejected by both must also leave the same fields behind.
struct Parsed {
    bool entry = false;
    QString sum;
    QString path;
    bool operator==(const Parsed &o) const { return entry == o.entry && sum == o.sum && path == o.path; }
};

// The expected side of the comparison. The line goes in as pointer and length, so a NUL inside it
// reaches the reference instead of ending the line.
Parsed referenceParse(const QByteArray &line)
{
    Parsed parsed;
    parsed.entry
        = qtListEntry(std::string_view(line.constData(), size_t(line.size())), &parsed.sum, &parsed.path);
    return parsed;
}

// The side under test. parseListLine works on bytes and hands back two views; these are decoded
// here, after the split, so a difference in where the line was cut shows up in the text. A
// rejected line gives an entry of false with empty fields.
Parsed byteParse(const QByteArray &line)
{
    std::string_view sum, path;
    if (!parseListLine(std::string_view(line.constData(), size_t(line.size())), &sum, &path))
        return {};
    return { true, decodedListField(sum), decodedListField(path) };
}

// Spells bytes for failure messages, where blanks and broken UTF-8 would otherwise be invisible.
// The backslash is escaped too, so a literal "\x20" in the input cannot be mistaken for an escaped
// space.
QByteArray printable(const QByteArray &bytes)
{
    QByteArray out;
    for (char c : bytes) {
        // Plain char may be signed: 0xff would then be -1, which fails the range test but prints
        // as a negative number instead of "ff".
        const auto b = static_cast<unsigned char>(c);
        // The range starts above the space (0x20) and ends before DEL (0x7f). A line feed, for
        // example, has the number "a", is padded to "0a" and comes out as "\x0a".
        if (b >= 0x21 && b < 0x7f && b != '\\')
            out += c;
        else
            out += "\\x" + QByteArray::number(b, 16).rightJustified(2, '0');
    }
    return out;
}

// Pieces of random lines: ASCII text and blanks, the Unicode spaces, characters
// that look like spaces but are none, and broken or unusual UTF-8.
const char *const pieces[] = {
    "a",
    "0f",
    "/",
    "#",
    " ",
    "  ",
    "\t",
    "\r",
    "\v",
    "\f",
    "\x1c",
    "\x00",
    "\xc2\xa0",
    "\xc2\x85",
    "\xe1\x9a\x80",
    "\xe2\x80\x80",
    "\xe2\x80\x8a",
    "\xe2\x80\x8b",
    "\xe2\x80\xa8",
    "\xe2\x80\xa9",
    "\xe2\x80\xaf",
    "\xe2\x81\x9f",
    "\xe3\x80\x80",
    "\xe1\xa0\x8e",
    "\xef\xbb\xbf",
    "\xd0\x96",
    "\xd0\xa0",
    "\xf0\x9f\x98\x80",
    "\xef\xbf\xbd",
    "\xef\xbf\xbe",
    "\xff",
    "\xc2",
    "\xe2\x80",
    "\xe2",
    "\xed\xa0\x80",
    "\xc0\x80",
    "\xf4\x90\x80\x80",
    "\x80",
    "\xa0",
    "\x85",
};

QByteArray piece(int i)
{
    // "\x00" is a piece of one NUL byte.
    const char *p = pieces[i];
    // A C string made from that piece has length 0, so it is recognised by its first byte and
    // built with an explicit count. Other empty entries must not be added to the table, as they
    // would turn into a NUL as well.
    return *p ? QByteArray(p) : QByteArray(1, '\0');
}

// Joins pieces without regard to character borders, so neighbours can form new characters: "\xc2"
// followed by "\xa0" is a no-break space, and "\xe2\x80" followed by "\x80" is U+2000. The same
// pieces elsewhere stay broken sequences.
QByteArray randomLine(QRandomGenerator &random)
{
    const int count = int(sizeof pieces / sizeof *pieces);
    QByteArray line;
    // The upper bound is exclusive: a line has 1 to 11 pieces.
    const int length = random.bounded(1, 12);
    for (int i = 0; i < length; ++i)
        line += piece(random.bounded(count));
    return line;
}

// Valid UTF-8 strings over characters whose UTF-8 and UTF-16 orders differ.
QByteArray randomValidPath(QRandomGenerator &random)
{
    // The interesting pairs lie at the top of the table. U+FFFF is EF BF BF and U+10000 is F0 90
    // 80 80, so by bytes U+FFFF comes first; in UTF-16 U+10000 begins with D800, which is below
    // FFFF, so there it comes second.
    static const char *const chars[]
        = { "a", "z", "\x7f", "\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80", "\xed\x9f\xbf", "\xee\x80\x80",
              "\xef\xbf\xbd", "\xef\xbf\xbf", "\xf0\x90\x80\x80", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf" };
    QByteArray path;
    // Gives 0 to 4 characters, so empty paths, equal paths and paths that begin another one all
    // turn up among a few hundred draws.
    const int length = random.bounded(0, 5);
    for (int i = 0; i < length; ++i)
        path += chars[random.bounded(int(sizeof chars / sizeof *chars))];
    return path;
}

using Loaded = QList<QPair<QByteArray, QList<QByteArray>>>;

// The records of a list in order, each with its sums in the order the list
// gave them (a record holds the sum added last first).
Loaded describe(const IFIList &records)
{
    // The result holds copies of the names and sums, so it outlives the records. Callers rely on
    // this: they describe, delete the records and then compare, because a failed QCOMPARE leaves
    // the test function at once.
    Loaded out;
    for (const IFI *record : records) {
        QList<QByteArray> sums;
        // Prepending turns the record's last-first order round: a record holding s3, s1 is
        // described as s1, s3.
        for (const char *sum : record->sums)
            sums.prepend(QByteArray(sum));
        out.append({ QByteArray(record->fileName), sums });
    }
    return out;
}

// "path=sum,sum" lines.
Loaded expectation(const QByteArray &text)
{
    // Turns the short text form used by the tables into the shape that describe() gives. Empty
    // text splits into one empty line, which is skipped, so it stands for no records.
    Loaded out;
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        // The last "=" separates, so a path may contain "=" or commas, but a sum may contain
        // neither. "/a=s1,s3,s3" gives the path "/a" and three sums.
        const int eq = line.lastIndexOf('=');
        out.append({ line.left(eq), line.mid(eq + 1).split(',') });
    }
    return out;
}

// The list holds plain pointers, so the test has to free the records itself. Clearing afterwards
// leaves no dangling pointers in a list that is used again.
void deleteAll(IFIList &records)
{
    for (IFI *record : records)
        delete record;
    records.clear();
}

} // namespace

// Qt Test runs the private slots as tests. initTestCase comes first, and a slot whose name ends in
// _data is not a test itself but supplies the rows for the slot named before the suffix, which
// then runs once per row.
class TestListLoader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void parserAgreesWithTextFormulation_data();
    void parserAgreesWithTextFormulation();
    void parserAgreesOnRandomLines();
    void orderIsUtf16OrderForUnicodeAndTotalForBytes();
    void loadsLists_data();
    void loadsLists();
    void longListInPathOrderOnSeveralThreads();
    void loadsVeryLongLines();
    void listWithoutLineBreaksStaysSmall();
    void symbolicLinksGetTheirTargetsSums();
    void nonUtf8PathReachesTheFile();
    void listsThatCannotBeRead();
    void listReachedOnlyThroughLinksOfRoot_data();
    void listReachedOnlyThroughLinksOfRoot();
    void listedLinksOfOtherUsersAreChecked();
    void cancelledLoadAppendsNothing();
    void cleansPaths();

private:
    int load(const QByteArray &contents, IFIList &records, const CancelFlag *cancel = nullptr);
    // Shared by the whole run: load() overwrites one list file in it, so a test must not count on
    // the list of an earlier call. It is removed together with the test object.
    QTemporaryDir dir;
};

void TestListLoader::initTestCase()
{
    QVERIFY(dir.isValid());
    // QFile::encodeName goes through the locale's codec. Setting it here makes the names in these
    // tests independent of the environment the test is started in.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

// Writes the contents as a real file and loads that, so reading and splitting are tested along
// with parsing. New records land in the caller's list, and the caller must free them.
int TestListLoader::load(const QByteArray &contents, IFIList &records, const CancelFlag *cancel)
{
    const QByteArray list = QFile::encodeName(dir.filePath("gostsums.txt"));
    if (!writeFile(list, contents))
        return 1;
    return loadChecksumList(list.constData(), records, cancel);
}

void TestListLoader::parserAgreesWithTextFormulation_data()
{
    QTest::addColumn<QByteArray>("line");
    const char sum[] = "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500";
    const QByteArray s(sum);
    // The rows carry no expected result, as that is worked out by referenceParse when the row
    // runs. The line is a QByteArray so it can hold a NUL, but such rows need bytes() or
    // QByteArray(1, '\0'): a plain literal would be cut short there.
    const struct {
        const char *name;
        QByteArray line;
    } rows[] = {
        { "empty", "" },
        { "blanks", " \t \r" },
        { "comment", "# comment " + s + " /path" },
        { "indented comment", " \t # comment" },
        { "entry", s + " /usr/bin/ls" },
        { "CR at the end", s + " /usr/bin/ls\r" },
        { "inner and outer blanks", "\t " + s + " \t  /a dir/with  inner\tblanks \t\r" },
        { "hash inside path", s + " /a#b #c" },
        { "hash starts path", s + " #x" },
        { "one field", s },
        { "one field and blanks", s + " \t " },
        { "NUL in the path", s + bytes(" /a\0tail") },
        { "NUL in the sum", s.left(10) + QByteArray(1, '\0') + " /path" },
        { "NUL first", QByteArray(1, '\0') + s + " /path" },
        { "no-break space separates", s + "\xc2\xa0/path" },
        { "ideographic space and line separator", "\xe3\x80\x80" + s + " /p\xe2\x80\xa8" },
        { "next line character", s + "\xc2\x85/p\xc2\x85" },
        { "Mongolian vowel separator is no space", s + "\xe1\xa0\x8e/p" },
        { "zero width space is no space", s + "\xe2\x80\x8b/p" },
        { "information separator is no space", s + "\x1c/p" },
        { "vertical tab and form feed", s + "\x0b\x0c/p\x0c" },
        { "byte order mark first", "\xef\xbb\xbf" + s + " /p" },
        { "byte order mark before comment", "\xef\xbb\xbf# c" },
        { "byte order mark before blank", "\xef\xbb\xbf " + s + " /p" },
        { "byte order mark in path", s + " \xef\xbb\xbf/p" },
        { "Cyrillic path", s + " /\xd0\xa0\xd0\xb0\xd0\xb7" },
        { "KOI8-R path", s + " /koi8/\xf0\xd2\xc9\xd7\xc5\xd4" },
        { "truncated sequence at the end", s + " /p\xc2" },
        { "broken sequence before blank", s + "\xe2\x80 /p" },
        { "continuation byte A0 alone", s + "\xa0/p" },
        { "encoded surrogate", s + " /\xed\xa0\x80" },
        { "overlong NUL", s + "\xc0\x80 /p" },
        { "only Unicode blanks", "\xc2\xa0\xe2\x80\xa9\xe3\x80\x80" },
        { "minimal", "a b" },
        { "hash alone", "#" },
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << row.line;
}

void TestListLoader::parserAgreesWithTextFormulation()
{
    QFETCH(QByteArray, line);
    const Parsed expected = referenceParse(line);
    const Parsed actual = byteParse(line);
    // Compared field by field rather than with operator==, so that a failure says which part
    // differs and shows both values.
    QCOMPARE(actual.entry, expected.entry);
    QCOMPARE(actual.sum, expected.sum);
    QCOMPARE(actual.path, expected.path);
}

void TestListLoader::parserAgreesOnRandomLines()
{
    // The fixed seed gives the same lines on each run, so a failure can be repeated.
    QRandomGenerator random(20240601);
    int entries = 0;
    for (int i = 0; i < 40000; ++i) {
        const QByteArray line = randomLine(random);
        const Parsed expected = referenceParse(line);
        const Parsed actual = byteParse(line);
        if (!(actual == expected))
            QFAIL(qPrintable("line " + printable(line) + ": entry " + QString::number(actual.entry) + " sum ["
                + actual.sum + "] path [" + actual.path + "], expected entry "
                + QString::number(expected.entry) + " sum [" + expected.sum + "] path [" + expected.path
                + "]"));
        entries += expected.entry;
    }
    // The mix must exercise both outcomes.
    QVERIFY(entries > 4000);
    // With the check above, this asks for more than 4000 entries and more than 4000 rejected lines
    // among the 40000. A change to the pieces or the line length that made one outcome rare would
    // fail here rather than quietly weaken the comparison.
    QVERIFY(entries < 36000);
}

void TestListLoader::orderIsUtf16OrderForUnicodeAndTotalForBytes()
{
    QRandomGenerator random(7);
    QList<QByteArray> paths;
    for (int i = 0; i < 400; ++i)
        paths << randomValidPath(random);
    // Compares 400 × 400 = 160000 ordered pairs. Both directions are covered, and so is each path
    // against itself, where "less" must be false.
    for (const QByteArray &a : paths) {
        for (const QByteArray &b : paths) {
            // QString compares by UTF-16 code units, without regard to the locale, which makes it
            // the reference for this order.
            const bool expected = QString::fromUtf8(a) < QString::fromUtf8(b);
            const bool actual
                = pathLess({ a.constData(), size_t(a.size()) }, { b.constData(), size_t(b.size()) });
            if (actual != expected)
                QFAIL(qPrintable(printable(a) + " < " + printable(b)));
        }
    }

    // Arbitrary bytes: exactly one of a < b, b < a, a == b.
    for (int i = 0; i < 20000; ++i) {
        QByteArray a, b;
        for (int n = random.bounded(6); n > 0; --n)
            a += char(random.bounded(256));
        // b starts as a prefix of a, from nothing up to the whole of it, and then gets 0 to 2
        // random bytes. Independent strings would mostly differ in their first byte; this way
        // equal strings, prefixes and late differences are common.
        b = a.left(random.bounded(a.size() + 1));
        for (int n = random.bounded(3); n > 0; --n)
            b += char(random.bounded(256));
        const std::string_view va(a.constData(), size_t(a.size())), vb(b.constData(), size_t(b.size()));
        // Exactly one relation may hold. Two would mean that both are less than each other, or
        // that equal strings are ordered; none would mean that different paths are taken for the
        // same one.
        const int relations = int(pathLess(va, vb)) + int(pathLess(vb, va)) + int(a == b);
        if (relations != 1)
            QFAIL(qPrintable(printable(a) + " vs " + printable(b)));
    }
}

// The expected column is in the form read by expectation(): one record per line in path order,
// with the sums in the order of the list.
void TestListLoader::loadsLists_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("comments and blank lines") << QByteArray("# a\n\n   \n\t# s /b\n#\n\r\n") << QByteArray();
    QTest::newRow("LF") << QByteArray("s1 /b\ns2 /a\n") << QByteArray("/a=s2\n/b=s1");
    QTest::newRow("CRLF as LF") << QByteArray("s1 /b\r\ns2 /a\r\n") << QByteArray("/a=s2\n/b=s1");
    QTest::newRow("no final LF") << QByteArray("s1 /a") << QByteArray("/a=s1");
    // No entry holds a NUL: it would name another file than the line does.
    QTest::newRow("NUL in a line makes no entry")
        << bytes("s1 /a\0garbage /z\ns2\0 /b\n\0s3 /c\ns4 /d\n") << QByteArray("/d=s4");
    QTest::newRow("one field per line") << QByteArray("s1\ns2   \n  s3\n") << QByteArray();
    // Equal sums are kept as well: s3 is listed twice for "/a" and must appear twice.
    QTest::newRow("duplicates in line order")
        << QByteArray("s1 /a\ns2 /b\ns3 /a\ns3 /a\n") << QByteArray("/a=s1,s3,s3\n/b=s2");
    // Paths are not cleaned when records are formed. "/a//b" sorts first because its fourth byte
    // is "/" (0x2f) against "b" (0x62).
    QTest::newRow("spellings stay apart")
        << QByteArray("s1 /a//b\ns2 /a/b\n") << QByteArray("/a//b=s1\n/a/b=s2");
    // Blanks around the fields go and those inside the path stay. A "#" makes a comment only as
    // the first character after leading blanks, so "/#hash" is an ordinary path.
    QTest::newRow("spaces, hash and tabs in paths")
        << QByteArray("s1 \t /dir with  spaces/f#1\t \ns2 /#hash\ns3\t\t/tab\there\n  # s4 /comment\n")
        << QByteArray("/#hash=s2\n/dir with  spaces/f#1=s1\n/tab\there=s3");
    QTest::newRow("descending lines, ascending records")
        << QByteArray("s3 /c\ns2 /b\ns1 /a\n") << QByteArray("/a=s1\n/b=s2\n/c=s3");
    // U+1F600 is D83D DE00 in UTF-16, and D83D is below FF21. By bytes the order would be the
    // reverse, as F0 is above EF.
    QTest::newRow("UTF-16 order: supplementary before U+FF21") << QByteArray(
        "s1 /\xef\xbc\xa1\ns2 /\xf0\x9f\x98\x80\n") << QByteArray("/\xf0\x9f\x98\x80=s2\n/\xef\xbc\xa1=s1");
    // The mark must be dropped; otherwise it would become part of the first sum.
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbfs1 /a\n") << QByteArray("/a=s1");
    QTest::newRow("non-UTF-8 path kept")
        << QByteArray("s1 /koi8/\xf0\xd2\xc9\xd7\xc5\xd4\ns2 /koi8/\xf0\xd2\n")
        << QByteArray("/koi8/\xf0\xd2=s2\n/koi8/\xf0\xd2\xc9\xd7\xc5\xd4=s1");
}

void TestListLoader::loadsLists()
{
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, expected);
    IFIList records;
    // A record already in the list shows that loading appends and does not replace.
    IFI *earlier = new IFI("/earlier", "s0");
    records.push_back(earlier);
    QCOMPARE(load(contents, records), int(ListLoaded));
    QCOMPARE(records.front(), earlier); // appended after what was there
    // Taken out before describe() and deleteAll() run, so it neither counts as loaded nor gets
    // deleted twice.
    records.pop_front();
    delete earlier;
    const Loaded loaded = describe(records);
    deleteAll(records);
    QCOMPARE(loaded, expectation(expected));
    for (const auto &entry : loaded)
        QVERIFY(!entry.second.isEmpty());
}

void TestListLoader::longListInPathOrderOnSeveralThreads()
{
    // Enough lines to be sorted and made on several threads, over characters
    // whose byte, UTF-16 and strcmp orders differ, with paths listed up to
    // four times: one record per path, in path order, the sums in line order.
    QRandomGenerator random(11);
    QByteArray contents;
    // Collects what the loader has to produce: one item per path, with its sums appended in line
    // order. The sums carry the line number, so a wrong order within a path cannot go unnoticed.
    std::map<QByteArray, QList<QByteArray>> listed;
    for (int i = 0; i < 120000; ++i) {
        const QByteArray path
            = "/" + randomValidPath(random) + "/" + QByteArray::number(random.bounded(90000));
        const QByteArray sum = "s" + QByteArray::number(i);
        contents += sum + " " + path + "\n";
        listed[path].append(sum);
    }
    Loaded expected;
    for (const auto &path : listed)
        expected.append({ path.first, path.second });
    // The map is ordered by bytes, so the records must be sorted again with the loader's own
    // order. The paths are unique here, so an unstable sort still has just one possible result.
    std::sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) {
        return pathLess(
            { a.first.constData(), size_t(a.first.size()) }, { b.first.constData(), size_t(b.first.size()) });
    });
    IFIList records;
    QCOMPARE(load(contents, records), int(ListLoaded));
    const Loaded loaded = describe(records);
    deleteAll(records);
    QVERIFY(loaded == expected);
}

void TestListLoader::loadsVeryLongLines()
{
    // The longest line that can be an entry loads; one byte more and the line
    // is skipped as malformed, whether it ends in a line break or the file ends.
    const QByteArray longest = "s2 /" + QByteArray(int(maxListLineLength) - 5, 'x') + "\r";
    // The limit counts the carriage return but not the line feed: "s2 /" is 4 bytes, then limit -
    // 5 times "x", then 1 for "\r". tooLong has 4 + (limit - 3) bytes, one over the limit.
    QCOMPARE(size_t(longest.size()), maxListLineLength);
    // Leaves out the 3 bytes of "s2 " in front and the "\r" at the end, 4 in all, which gives the
    // path as the record should hold it.
    const QByteArray longPath = longest.mid(3, longest.size() - 4);
    const QByteArray tooLong = "s3 /" + QByteArray(int(maxListLineLength) - 3, 'y');
    // The long line first: it is stored apart from the small fields.
    QByteArray contents = longest + "\n" + tooLong + "\n";
    contents += "s1 /before\n";
    for (int i = 0; i < 50000; ++i) {
        contents += "s" + QByteArray::number(i) + " /many/" + QByteArray::number(i) + "\n";
        if (i % 10000 == 0)
            contents += "s /huge-" + QByteArray(3 << 20, 'z') + "\n"; // across read boundaries
    }
    // Added without a line feed, so the second over-long line is ended by the end of the file.
    contents += tooLong;
    IFIList records;
    QCOMPARE(load(contents, records), int(ListLoaded));
    const Loaded loaded = describe(records);
    deleteAll(records);
    // 50000 numbered paths, "/before" and the longest line. The five "/huge-" lines, at i = 0,
    // 10000 and so on up to 40000, and both over-long lines must add nothing.
    QCOMPARE(loaded.size(), 50002);
    QCOMPARE(loaded.at(0).first, QByteArray("/before"));
    QCOMPARE(loaded.last().first, longPath);
    QCOMPARE(loaded.last().second, QList<QByteArray> { "s2" });
    // Every line that crossed a read boundary came through whole.
    for (int i = 1; i < loaded.size() - 1; ++i) {
        // "/many/" has 6 characters, so the rest is the number: "/many/123" must have the sum
        // "s123". The number is read from the path because the records are in text order, where 10
        // comes before 2.
        const QByteArray number = loaded.at(i).first.mid(6);
        QCOMPARE(loaded.at(i).second, QList<QByteArray> { "s" + number });
    }
}

void TestListLoader::listWithoutLineBreaksStaysSmall()
{
    if (HangGuard::sanitized())
        QSKIP("a sanitizer's runtime cannot work under an address-space limit");
    // A 1 GiB list of NUL bytes (a sparse file: no disk is used) under an
    // address-space limit far below its size: the loader must not keep it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath("gostsums.txt"));
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(fd >= 0);
    // Extending an empty file leaves a hole that reads as NUL bytes, so the file is a single line
    // of 2^30 bytes.
    QVERIFY(ftruncate(fd, off_t(1) << 30) == 0);
    close(fd);

    const rlim_t used = rlim_t(addressSpaceInUse());
    QVERIFY(used > 0);
    struct rlimit saved;
    QVERIFY(getrlimit(RLIMIT_AS, &saved) == 0);
    struct rlimit limited = saved;
    // The limit covers the whole address space, so it starts from what the process already uses.
    // The 256 MiB added are a quarter of the file: holding or mapping the whole of it would fail.
    // Lowering just the soft limit allows it to be raised again without privileges.
    limited.rlim_cur = used + (rlim_t(256) << 20);
    QVERIFY(setrlimit(RLIMIT_AS, &limited) == 0);
    IFIList records;
    const int result = loadChecksumList(path.constData(), records);
    // Restored before the result is compared, because a failed comparison returns at once and
    // would leave the later tests running under the limit.
    QVERIFY(setrlimit(RLIMIT_AS, &saved) == 0);
    QCOMPARE(result, int(ListLoaded));
    QVERIFY(records.empty());
}

void TestListLoader::symbolicLinksGetTheirTargetsSums()
{
    QTemporaryDir links;
    QVERIFY(links.isValid());
    const QByteArray d = QFile::encodeName(links.path());
    // The target is stored in the link as given, while the name is placed below d. A relative
    // target is therefore resolved from the link's own directory: "../target" in sub/up means
    // d/target.
    auto link = [&](const char *target, const char *name) {
        return symlink(target, (d + "/" + name).constData()) == 0;
    };
    QVERIFY(QFile(links.filePath("target")).open(QIODevice::WriteOnly));
    QVERIFY(QFile(links.filePath("unlisted")).open(QIODevice::WriteOnly));
    QVERIFY(QDir(links.path()).mkdir("sub"));
    QVERIFY(link("target", "link-to-listed"));
    QVERIFY(link("unlisted", "link-to-unlisted"));
    QVERIFY(link((d + "/nowhere").constData(), "dangling"));
    QVERIFY(link("loop2", "loop1"));
    QVERIFY(link("loop1", "loop2"));
    QVERIFY(link("../target", "sub/up"));
    QVERIFY(link("b-chain", "a-chain"));
    // This target and the one with a doubled slash below name the listed file in another spelling,
    // so the loader has to clean a target before it can find the record.
    QVERIFY(link("./sub/../target", "b-chain"));
    QVERIFY(link("b-chain", "z-chain"));
    QVERIFY(link((d + "//target").constData(), "absolute"));

    QByteArray list;
    // The target is listed twice, so a link to it must take over both sums, T and T2.
    const char *const lines[][2]
        = { { "T", "target" }, { "L", "link-to-listed" }, { "U", "link-to-unlisted" }, { "D", "dangling" },
              { "P1", "loop1" }, { "P2", "loop2" }, { "Up", "sub/up" }, { "A", "a-chain" },
              { "B", "b-chain" }, { "Z", "z-chain" }, { "Abs", "absolute" }, { "T2", "target" } };
    for (const auto &line : lines)
        list += QByteArray(line[0]) + " " + d + "/" + line[1] + "\n";

    IFIList records;
    {
        // Links that point at each other could keep a loader going for ever, so the load runs
        // under the guard.
        HangGuard guard(60);
        QCOMPARE(load(list, records), int(ListLoaded));
    }
    const Loaded loaded = describe(records);
    deleteAll(records);
    // A link sorting before the link it points to sees only that link's own sums.
    const QByteArray expected = "a-chain=A,B\n"
                                "absolute=Abs,T,T2\n"
                                "b-chain=B,T,T2\n"
                                "dangling=D\n"
                                "link-to-listed=L,T,T2\n"
                                "link-to-unlisted=U\n"
                                "loop1=P1\n"
                                "loop2=P2\n"
                                "sub/up=Up,T,T2\n"
                                "target=T,T2\n"
                                "z-chain=Z,B,T,T2\n";
    // The chains show the effect of path order. a-chain comes first, when b-chain still has B
    // alone, and gets A,B. Then b-chain takes its target's sums and has B,T,T2. z-chain comes
    // after that and gets Z,B,T,T2.
    Loaded expectedRecords = expectation(expected);
    for (auto &entry : expectedRecords)
        entry.first = d + "/" + entry.first;
    QCOMPARE(loaded, expectedRecords);
}

void TestListLoader::nonUtf8PathReachesTheFile()
{
    // A KOI8-R name on a UTF-8 system: through Unicode it would become another
    // name and the present file would be reported as not found.
    const QByteArray name = QFile::encodeName(dir.path()) + "/\xf0\xd2\xc9\xd7\xc5\xd4 \xe6\xc1\xca\xcc";
    QVERIFY(writeFile(name, "012345678901234567890123456789012345678901234567890123456789012"));
    IFIList records;
    QCOMPARE(load("9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500 " + name + "\n", records),
        int(ListLoaded));
    QCOMPARE(records.size(), size_t(1));
    QCOMPARE(QByteArray(records.front()->fileName), name);
    // The sum in the list belongs to exactly the bytes written above, so an intact state proves
    // that the file was opened under its raw name and read.
    records.front()->check();
    // Copied out so that the record and the file can be removed before the comparison, which
    // returns from the test if it fails.
    const int state = records.front()->state.load();
    deleteAll(records);
    unlink(name.constData()); // a name that QTemporaryDir cannot spell
    QCOMPARE(state, int(StateIntact));
}

void TestListLoader::listsThatCannotBeRead()
{
    QTemporaryDir media;
    QVERIFY(media.isValid());
    const QByteArray m = QFile::encodeName(media.path());
    QVERIFY(QDir(media.path()).mkdir("directory"));
    QVERIFY(mkfifo((m + "/fifo").constData(), 0600) == 0);
    QVERIFY(symlink("/proc/self/mem", (m + "/memory").constData()) == 0);

    IFIList records;
    // Opening a FIFO for reading can wait for a writer, and /dev/zero has no end, so a loader that
    // did not refuse them would hang here.
    HangGuard guard(60);
    // Compared again at the end: a path that fails must not leave its descriptor open.
    const int descriptorsBefore = openDescriptors();
    // Each failure hands back the errno that says why, the same one the check
    // of a listed file of that kind gives.
    const struct {
        QByteArray path;
        int result;
        int error;
    } cases[] = {
        { m + "/missing", ListCannotOpen, ENOENT }, { m + "/directory", ListCannotOpen, EISDIR },
        { m + "/fifo", ListCannotOpen, ESPIPE }, { "/dev/zero", ListCannotOpen, EOPNOTSUPP },
        { m + "/memory", ListReadError, EIO }, // opens, then the first read fails
    };
    for (const auto &c : cases) {
        ListLoadDetails details;
        // A value that no errno has, so a call that leaves the field untouched is noticed. A
        // successful load has to set it to 0.
        details.error = -1;
        QVERIFY2(loadChecksumList(c.path.constData(), records, nullptr, &details) == c.result, c.path);
        QVERIFY2(details.error == c.error, (c.path + ": " + QByteArray(strerror(details.error))).constData());
    }
    QFile plain(media.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("# only a comment\n") > 0);
    plain.close();
    ListLoadDetails details;
    details.error = -1;
    QCOMPARE(loadChecksumList((m + "/plain").constData(), records, nullptr, &details), int(ListLoaded));
    QCOMPARE(details.error, 0);
    // Root may read a file whatever its mode, so the refusal can be tested for other users alone.
    if (geteuid() != 0) {
        QFile secret(media.filePath("secret"));
        QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("s /a\n") == 5);
        secret.close();
        QVERIFY(chmod((m + "/secret").constData(), 0) == 0);
        QCOMPARE(loadChecksumList((m + "/secret").constData(), records), int(ListCannotOpen));
    }
    // The FIFO is read where the caller asks for pipes too.
    std::thread writer([&] { writeFile(m + "/fifo", "# only a comment\n"); });
    // Opening a FIFO waits until the other end is opened too, which is why the writer needs its
    // own thread while the loader reads here.
    details.pipesToo = true;
    QCOMPARE(loadChecksumList((m + "/fifo").constData(), records, nullptr, &details), int(ListLoaded));
    // The writer holds a descriptor of the same process, so it must have finished before the
    // descriptors are counted.
    writer.join();
    QCOMPARE(openDescriptors(), descriptorsBefore);
    QVERIFY(records.empty());

    QCOMPARE(checksumListPath("/media/cdrom"), QByteArray("/media/cdrom/gostsums.txt"));
    // The name is simply appended: a trailing slash in the media point is doubled, which the
    // system reads as one, and bytes that are not UTF-8 pass through unchanged.
    QCOMPARE(checksumListPath("/media/\xf0\xd2/"), QByteArray("/media/\xf0\xd2//gostsums.txt"));
}

namespace
{

// Changing the owner takes a number, so no account with this one has to exist.
const uid_t otherUser = 1000;

// A tree of lists, directories and links, some of them owned by otherUser: a
// media point that belongs to a user, and links that user or root made.
class LinkTree
{
public:
    LinkTree()
    {
        const QByteArray t = root();
        // The chain stops at the first step that fails and made stays false. The order counts: a
        // directory has to exist before anything is put into it. "chain" takes a detour through
        // the user's directories, as ./user/sub/../../real/ leads back to real.
        made = mkdirOf("real", 0) && writeFile(t + "/real/gostsums.txt", "s /usr/bin/a\n")
            && mkdirOf("user", otherUser) && writeFile(t + "/user/gostsums.txt", "s /usr/bin/a\n")
            && chownOf("user/gostsums.txt", otherUser) && mkdirOf("user/sub", otherUser)
            && linkOf("../real/gostsums.txt", "user/theirs", otherUser)
            && linkOf("../real/gostsums.txt", "user/roots", 0) && linkOf("real", "media-theirs", otherUser)
            && linkOf("user", "root-to-user", 0) && linkOf("./user/sub/../../real/", "chain", 0)
            && linkOf("chain", "chain-to-chain", 0) && linkOf(t + "/nowhere", "user/dangling", otherUser)
            && linkOf("loop-b", "loop-a", 0) && linkOf("loop-a", "loop-b", 0)
            && linkOf("gostsums.txt", "real/roots-in-roots-dir", 0)
            && linkOf("gostsums.txt", "real/theirs-in-roots-dir", otherUser);
    }
    // To be checked before the tree is used, as the constructor cannot report a failure itself.
    bool valid() const { return dir.isValid() && made; }
    QByteArray root() const { return QFile::encodeName(dir.path()); }

private:
    bool mkdirOf(const char *name, uid_t owner)
    {
        return mkdir((root() + "/" + name).constData(), 0755) == 0 && chownOf(name, owner);
    }
    bool chownOf(const char *name, uid_t owner)
    {
        // lchown changes the link itself, where chown would follow it, change the target's owner
        // and fail on a dangling link.
        return lchown((root() + "/" + name).constData(), owner, owner) == 0;
    }
    bool linkOf(const QByteArray &target, const char *name, uid_t owner)
    {
        return symlink(target.constData(), (root() + "/" + name).constData()) == 0 && chownOf(name, owner);
    }

    QTemporaryDir dir;
    bool made = false;
};

} // namespace

void TestListLoader::listReachedOnlyThroughLinksOfRoot_data()
{
    QTest::addColumn<QByteArray>("path"); // in the tree
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("error");
    // Held as int because a row's values must have exactly the type of their column.
    const int loaded = ListLoaded;
    const int refused = ListCannotOpen;
    QTest::newRow("a list in a directory of root") << QByteArray("real/gostsums.txt") << loaded << 0;
    QTest::newRow("a list of the user in the user's media point")
        << QByteArray("user/gostsums.txt") << loaded << 0;
    QTest::newRow("root's link in the user's directory") << QByteArray("user/roots") << loaded << 0;
    QTest::newRow("root's link in root's directory") << QByteArray("real/roots-in-roots-dir") << loaded << 0;
    // The way is chain-to-chain, chain, then real through user/sub. All links on it are root's;
    // that it crosses directories of the user does not matter.
    QTest::newRow("root's links: relative, '..', chained, ending in '/'")
        << QByteArray("chain-to-chain/gostsums.txt") << loaded << 0;
    QTest::newRow("the list is the user's link")
        << QByteArray("user/theirs") << refused << linkNotOwnedByRootError;
    // What counts is who owns the link, not who owns the directory it is in.
    QTest::newRow("the user's link in root's directory")
        << QByteArray("real/theirs-in-roots-dir") << refused << linkNotOwnedByRootError;
    QTest::newRow("the media point is the user's link")
        << QByteArray("media-theirs/gostsums.txt") << refused << linkNotOwnedByRootError;
    // One link of another user is enough for a refusal, even if a link of root led to it.
    QTest::newRow("the user's link behind root's link")
        << QByteArray("root-to-user/theirs") << refused << linkNotOwnedByRootError;
    // The owner is judged before the target is looked up, so the error is about the link and not
    // ENOENT.
    QTest::newRow("the user's dangling link")
        << QByteArray("user/dangling") << refused << linkNotOwnedByRootError;
    QTest::newRow("root's link loop") << QByteArray("loop-a") << refused << ELOOP;
    QTest::newRow("missing") << QByteArray("real/missing") << refused << ENOENT;
    QTest::newRow("a file taken for a directory")
        << QByteArray("real/gostsums.txt/gostsums.txt") << refused << ENOTDIR;
    QTest::newRow("a directory") << QByteArray("chain") << refused << EISDIR;
}

// Run as root, the list is followed only through links that root owns: the
// owner of a media point cannot point the list at a file that only root can
// read. What is not a link is read whoever owns it.
void TestListLoader::listReachedOnlyThroughLinksOfRoot()
{
    QFETCH(QByteArray, path);
    QFETCH(int, result);
    QFETCH(int, error);
    if (geteuid() != 0)
        QSKIP("links and files of another user need root to be made (and the rule holds for root only)");
    LinkTree tree;
    QVERIFY(tree.valid());

    IFIList records;
    ListLoadDetails details;
    details.error = -1;
    QCOMPARE(loadChecksumList((tree.root() + "/" + path).constData(), records, nullptr, &details), result);
    const size_t count = records.size();
    deleteAll(records);
    QCOMPARE(details.error, error);
    // The lists in the tree have one entry, so a loaded list gives one record and a refused one
    // must add none.
    QCOMPARE(count, size_t(result == ListLoaded ? 1 : 0));
}

// The rule is the list's: a listed file reached through another user's link is
// checked as any other.
void TestListLoader::listedLinksOfOtherUsersAreChecked()
{
    if (geteuid() != 0)
        QSKIP("links of another user need root to be made");
    LinkTree tree;
    QVERIFY(tree.valid());
    const QByteArray link = tree.root() + "/user/theirs";
    // The digest is taken from the file behind the link, so StateIntact below means that check()
    // followed the link and read that file.
    const QByteArray sum = digestOf(tree.root() + "/real/gostsums.txt");
    QVERIFY(!sum.isEmpty());

    IFIList records;
    QCOMPARE(load(sum + " " + link + "\n", records), int(ListLoaded));
    QCOMPARE(records.size(), size_t(1));
    records.front()->check();
    const int state = records.front()->state.load();
    deleteAll(records);
    QCOMPARE(state, int(StateIntact));
}

void TestListLoader::cancelledLoadAppendsNothing()
{
    IFIList records;
    // The flag is set before the load begins, so the outcome does not depend on timing. Both lines
    // are valid entries, so an empty list afterwards comes from the cancelling.
    CancelFlag cancel(1);
    QCOMPARE(load("s1 /a\ns2 /b\n", records, &cancel), int(ListLoadCancelled));
    QVERIFY(records.empty());
}

void TestListLoader::cleansPaths()
{
    QCOMPARE(cleanAbsolutePath("/a/./b//c/"), QByteArray("/a/b/c"));
    QCOMPARE(cleanAbsolutePath("/../a"), QByteArray("/a"));
    // A ".." at the root stays there: /a/b goes up to /a, then to /, and the third step changes
    // nothing.
    QCOMPARE(cleanAbsolutePath("/a/b/../../.."), QByteArray("/"));
    QCOMPARE(cleanAbsolutePath("/"), QByteArray("/"));
    QCOMPARE(cleanAbsolutePath("/a/\xf0\xd2/../\xff"), QByteArray("/a/\xff"));
    // A relative path is first put below the working directory; then "x/.." cancels out, although
    // no x has to exist.
    QCOMPARE(cleanAbsolutePath("x/../y"), QFile::encodeName(QDir::currentPath()) + "/y");
    // A path that is not a link, here one that does not exist, gives an empty target.
    QCOMPARE(symlinkTarget(QFile::encodeName(dir.filePath("not-a-link"))), QByteArray());
}

QTEST_GUILESS_MAIN(TestListLoader)
#include "tst_listloader.moc"
