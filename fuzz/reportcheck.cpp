/*
 * Turns fuzz bytes into result records, writes them with the HTML or XML report writer, reads the
 * file back and compares the decoded values with the records they came from. InputReader cuts the
 * bytes into fields, and Results puts the records made from them into the global result lists that
 * the writers report. Because those lists are shared, two Results objects must not be alive at the
 * same time. Expected values are gathered while the records exist, and a mismatch ends the process
 * through FUZZ_CHECK.
 */
#include "fuzz/reportcheck.h"

#include "engine/rundata.h"
#include "fuzz/fuzzcheck.h"
#include "reports/reports.h"

#include <QByteArray>
#include <QXmlStreamReader>

#ifdef KAVU_HAVE_LIBXML2
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Reads the fuzz input as a sequence of records; past its end every read gives zeros.
class InputReader
{
public:
    InputReader(const uint8_t *data, size_t size)
        : at(data)
        , end(data + size)
    {
    }
    bool atEnd() const { return at >= end; }
    uint8_t byte() { return at < end ? *at++ : 0; }
    // The first byte read is the highest: 00 00 01 02 gives 258. If the input ends early, the
    // missing low bytes count as zeros.
    int32_t integer()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | byte();
        return int32_t(value);
    }
    // A length byte and that many bytes, up to the first NUL, as strdup would copy them.
    std::string text()
    {
        const size_t length = byte();
        std::string out;
        for (size_t i = 0; i < length && at < end; ++i)
            out += char(*at++);
        // Without a NUL, find returns npos and the whole text is kept. Bytes behind a NUL are
        // dropped from the value but have been consumed, so the next field starts after the full
        // length.
        return out.substr(0, out.find('\0'));
    }

private:
    const uint8_t *at;
    const uint8_t *end;
};

// The list number 0 to 3 indexes this array, listStates, and the headings and sectionNames of the
// two checks. All four must keep the same order.
ResultList *const resultLists[] = { &OK_files, &int_err_files, &not_exists_files, &err_files };
const int32_t listStates[] = { StateIntact, StateModified, StateNotFound, StateError };

// Records in the result lists, made from the input. With plain set, every path and
// sum is "x": the same reports with values that hold no markup.
class Results
{
public:
    Results(const uint8_t *data, size_t size, bool plain)
    {
        InputReader in(data, size);
        // Each pass consumes at least the kind byte, so the loop ends with the input, or at 256
        // records for a long one.
        while (!in.atEnd() && records.size() < 256) {
            const uint8_t kind = in.byte();
            // The fields are read in plain mode too. Both modes therefore consume the same bytes
            // and put the same number of records into each list, which the '<' comparison of the
            // HTML check relies on.
            const std::string path = in.text();
            const std::string sum = in.text();
            const std::string extraSum = (kind & 4) ? in.text() : std::string();
            const int32_t error = in.integer();

            IFI *record = new IFI(plain ? "x" : path.c_str(), plain ? "x" : sum.c_str());
            if (kind & 4) // the reports show the sum added last
                record->addSum(plain ? "x" : extraSum.c_str());
            // The low two bits choose the list and bit 2 asks for a second sum: kind 6 (binary
            // 110) gives a record in list 2, not found, with two sums.
            const int list = kind & 3;
            record->state.store(listStates[list]);
            if (listStates[list] == StateModified) {
                // Exactly 64 characters without a terminating NUL, so whoever reads curSum has to
                // pass the length.
                record->curSum = new char[64];
                fillHexSum(record->curSum, path);
            }
            if (listStates[list] == StateError)
                record->error = error;
            resultLists[list]->push_back(record);
            records.push_back(record);
        }
    }
    ~Results()
    {
        // Comes before the deletes, so that the global lists are handled while the records they
        // point to still exist.
        clearResults();
        for (IFI *record : records)
            delete record;
    }
    Results(const Results &) = delete;
    Results &operator=(const Results &) = delete;

private:
    // A computed sum is always 64 lowercase hex digits; these follow from the path.
    static void fillHexSum(char *out, const std::string &seed)
    {
        // A hash of the path seeds a multiply-and-add generator. Unsigned overflow wraps, so the
        // same path gives the same digits in each run and a crash can be replayed.
        uint64_t state = 1469598103934665603ull;
        for (char c : seed)
            state = (state ^ uint8_t(c)) * 1099511628211ull;
        for (int i = 0; i < 64; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // Takes bits 59 to 62 as the digit, since the low bits of such a generator repeat
            // after short periods.
            out[i] = "0123456789abcdef"[(state >> 59) & 15];
        }
    }

    std::vector<IFI *> records;
};

// A directory of the fuzz run for the reports; tmpfs where there is one, since
// every report is synced.
const std::string &reportDirectory()
{
    // The static initialiser runs once per process, so all inputs share one directory and
    // overwrite the same report files.
    static const std::string directory = [] {
        std::string pattern
            = access("/dev/shm", W_OK) == 0 ? "/dev/shm/kavu-fuzz.XXXXXX" : "/tmp/kavu-fuzz.XXXXXX";
        // mkdtemp replaces the XXXXXX in the string's own buffer, so pattern holds the real name
        // afterwards.
        FUZZ_CHECK(mkdtemp(pattern.data()), "mkdtemp: %s", strerror(errno));
        std::string made = pattern;
        // An atexit handler can capture nothing, hence the static copy. It is constructed before
        // the handler is registered and so is destroyed only after the handler has run.
        static std::string removeAtExit = made;
        atexit([] {
            // rmdir removes only an empty directory, so the reports go first. Their names must
            // match those the checks pass to written().
            unlink((removeAtExit + "/report.html").c_str());
            unlink((removeAtExit + "/report.xml").c_str());
            rmdir(removeAtExit.c_str());
        });
        return made;
    }();
    return directory;
}

std::string readFile(const std::string &path)
{
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "cannot open %s: %s", path.c_str(), strerror(errno));
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(got));
    close(fd);
    return out;
}

// Writes one report with no cancel flag and returns its bytes. They are a copy, so the next call
// may overwrite the file.
std::string written(int (*writer)(const char *, const CancelFlag *), const char *name)
{
    const std::string path = reportDirectory() + "/" + name;
    const int result = writer(path.c_str(), nullptr);
    FUZZ_CHECK(result == 0, "writer returned %d (%s)", result, strerror(errno));
    return readFile(path);
}

// Reads at most limit bytes, so a long sum is cut to its first 64 characters and a shorter one
// stays whole.
std::string firstBytes(const char *text, size_t limit)
{
    return std::string(text, strnlen(text, limit));
}

// Reverses the byte escapes of both reports: "\\\\" is a backslash, "\\xHH" is the
// byte 0xHH, everything else stands for itself.
std::string bytesDecoded(const std::string &text)
{
    // For example, the text a\x0Ab becomes three bytes: 'a', a line feed and 'b'.
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '\\') {
            out += text[i++];
            continue;
        }
        FUZZ_CHECK(i + 1 < text.size(), "value ends in a lone backslash: [%s]", text.c_str());
        if (text[i + 1] == '\\') {
            out += '\\';
            i += 2;
            continue;
        }
        bool ok = false;
        // The check above ensures that i + 2 does not exceed the size, so substr cannot throw. A
        // value that ends after "\x4" still converts, and the length test in the next check
        // rejects it.
        const int byte = QByteArray::fromStdString(text.substr(i + 2, 2)).toInt(&ok, 16);
        FUZZ_CHECK(text[i + 1] == 'x' && ok && i + 4 <= text.size(), "stray backslash in [%s]", text.c_str());
        out += char(byte);
        i += 4;
    }
    return out;
}

// --- HTML

// Decodes the five references the page uses, then the byte escapes; any other
// '&' is a value's own '&' that was left unescaped.
std::string htmlDecoded(const std::string &cell)
{
    static const struct {
        const char *reference;
        char byte;
    } references[]
        = { { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&#39;", '\'' } };
    // One pass, with decoded bytes never scanned again: "&amp;lt;" yields the text "&lt;" and not
    // '<'. The byte escapes are undone last, on the text a browser would show.
    std::string out;
    for (size_t i = 0; i < cell.size();) {
        if (cell[i] != '&') {
            out += cell[i++];
            continue;
        }
        bool known = false;
        for (const auto &r : references) {
            if (cell.compare(i, strlen(r.reference), r.reference) == 0) {
                out += r.byte;
                i += strlen(r.reference);
                known = true;
                break;
            }
        }
        FUZZ_CHECK(known, "unescaped '&' in a cell: [%s]", cell.c_str());
    }
    return bytesDecoded(out);
}

// The contents of every <td> cell in page order.
std::vector<std::string> htmlCells(const std::string &page)
{
    std::vector<std::string> cells;
    for (size_t at = page.find("<td>"); at != std::string::npos; at = page.find("<td>", at)) {
        at += 4;
        // The next '<' has to start the closing tag, so a '<' that a value left unescaped fails
        // here instead of shortening the cell.
        const size_t close = page.find('<', at);
        FUZZ_CHECK(close != std::string::npos && page.compare(close, 5, "</td>") == 0,
            "a cell is not closed by </td> before the next '<'");
        cells.push_back(page.substr(at, close - at));
        at = close;
    }
    return cells;
}

#ifdef KAVU_HAVE_LIBXML2

// What libxml2's HTML parser said of a page.
struct HtmlParse {
    int complaints = 0;
    std::string first;
    std::vector<std::string> cells; // the text of every <td>, in page order
};

#if LIBXML_VERSION >= 21200
// The handler type takes a pointer to const from 21200 on; the signature has to match for the
// function to be accepted.
void noteComplaint(void *parse, const xmlError *error)
#else
void noteComplaint(void *parse, xmlErrorPtr error)
#endif
{
    // Counts all complaints but keeps the text of the first one only, copied because the error
    // object belongs to libxml2.
    HtmlParse *p = static_cast<HtmlParse *>(parse);
    if (p->complaints++ == 0 && error && error->message)
        p->first = error->message;
}

// Siblings are handled by the loop and children by recursion, which gives page order. A td is
// taken with its whole text content and not searched further.
void collectCells(xmlNodePtr node, std::vector<std::string> &cells)
{
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST "td") == 0) {
            // xmlNodeGetContent returns an allocated string with the references already resolved;
            // the caller has to free it.
            xmlChar *text = xmlNodeGetContent(node);
            cells.push_back(text ? reinterpret_cast<const char *>(text) : "");
            xmlFree(text);
        } else {
            collectCells(node->children, cells);
        }
    }
}

// The page as a browser's parser reads it: every error and warning counts.
HtmlParse parsedByLibxml2(const std::string &page)
{
    HtmlParse parse;
    xmlSetStructuredErrorFunc(&parse, noteComplaint);
    htmlDocPtr document
        = htmlReadMemory(page.data(), int(page.size()), "report.html", nullptr, HTML_PARSE_NONET);
    // The handler was given the address of a local variable, so it must be removed before this
    // function returns.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    FUZZ_CHECK(document, "libxml2 read no document");
    collectCells(xmlDocGetRootElement(document), parse.cells);
    xmlFreeDoc(document);
    return parse;
}

#endif

// --- XML

std::string xmlDecoded(const QString &value)
{
    // The XML reader has already resolved the entity references, which leaves only the byte
    // escapes to undo.
    const QByteArray utf8 = value.toUtf8();
    return bytesDecoded(std::string(utf8.constData(), size_t(utf8.size())));
}

struct XmlFile {
    std::string section;
    std::vector<std::pair<std::string, std::string>> attributes; // name, decoded value
};

// Follows the nesting by depth: 1 is the report element, 2 a section, 3 a file. Sections are also
// returned by themselves, so that one without any file is still noticed by the caller.
std::vector<XmlFile> xmlFiles(const std::string &document, std::vector<std::string> &sections)
{
    QXmlStreamReader reader(QByteArray(document.data(), int(document.size())));
    std::vector<XmlFile> files;
    int depth = 0;
    std::string section;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const std::string name = reader.name().toString().toStdString();
            ++depth;
            if (depth == 1) {
                FUZZ_CHECK(name == "report", "root element <%s>", name.c_str());
            } else if (depth == 2) {
                section = name;
                sections.push_back(name);
            } else {
                FUZZ_CHECK(depth == 3 && name == "file", "element <%s> at depth %d", name.c_str(), depth);
                XmlFile file { section, {} };
                for (const QXmlStreamAttribute &a : reader.attributes())
                    file.attributes.emplace_back(
                        a.name().toString().toStdString(), xmlDecoded(a.value().toString()));
                files.push_back(file);
            }
        } else if (reader.isEndElement()) {
            --depth;
        } else if (reader.isCharacters()) {
            FUZZ_CHECK(reader.isWhitespace(), "text outside the attributes");
        }
    }
    // atEnd() also becomes true after a parse error, so a broken document leaves the loop early
    // and is caught here.
    FUZZ_CHECK(!reader.hasError(), "not well-formed at line %lld column %lld: %s", reader.lineNumber(),
        reader.columnNumber(), qPrintable(reader.errorString()));
    return files;
}

} // namespace

void checkHtmlReportInput(const uint8_t *data, size_t size)
{
    std::string page;
    std::vector<std::string> expected;
    {
        // This block ends before the plain records are built, because both sets fill the same
        // global lists. The expected texts are copied out before then.
        const Results results(data, size, false);
        page = written(writeHtmlReport, "report.html");
        // A null marks an unused column. Headings are td cells as well and are expected for empty
        // lists too, so a page without records still has 2 + 3 + 1 + 2 = 8 cells.
        const char *const headings[][3]
            = { { "Файл", "Контр. сумма", nullptr }, { "Файл", "Контр. сумма", "Тек. контр. сумма" },
                  { "Файл", nullptr, nullptr }, { "Файл", "Ошибка", nullptr } };
        for (int list = 0; list < 4; ++list) {
            for (const char *heading : headings[list])
                if (heading)
                    expected.push_back(heading);
            for (const IFI *record : *resultLists[list]) {
                expected.push_back(record->fileName);
                if (list <= 1)
                    expected.push_back(firstBytes(record->sums.front(), 64));
                if (list == 1)
                    expected.push_back(std::string(record->curSum, 64));
                if (list == 3)
                    expected.push_back(strerror(record->error));
            }
        }
    }
    std::string plainPage;
    {
        // Same input, same number of records per list and same error codes, but values without
        // markup: any difference in the number of '<' comes from a value.
        const Results plain(data, size, true);
        plainPage = written(writeHtmlReport, "report.html");
    }
    auto count = [](const std::string &text, char c) { return std::count(text.begin(), text.end(), c); };
    FUZZ_CHECK(count(page, '<') == count(plainPage, '<'), "a value put %ld '<' into the page",
        long(count(page, '<') - count(plainPage, '<')));

    const std::vector<std::string> cells = htmlCells(page);
    // Checked before the loop, which uses one index for both vectors.
    FUZZ_CHECK(cells.size() == expected.size(), "%zu cells, expected %zu", cells.size(), expected.size());
    for (size_t i = 0; i < cells.size(); ++i)
        FUZZ_CHECK(htmlDecoded(cells[i]) == expected[i], "cell %zu reads [%s], expected [%s]", i,
            cells[i].c_str(), expected[i].c_str());

#ifdef KAVU_HAVE_LIBXML2
    // A second reading by an independent parser, which finds damage to the page structure that the
    // plain search for td misses.
    const HtmlParse parse = parsedByLibxml2(page);
    FUZZ_CHECK(parse.complaints == 0, "libxml2's HTML parser complains %d times, first: %s", parse.complaints,
        parse.first.c_str());
    FUZZ_CHECK(parse.cells.size() == expected.size(), "libxml2 reads %zu cells, expected %zu",
        parse.cells.size(), expected.size());
    // libxml2 has resolved the references, so htmlDecoded would decode them twice; just the byte
    // escapes remain.
    for (size_t i = 0; i < parse.cells.size(); ++i)
        FUZZ_CHECK(bytesDecoded(parse.cells[i]) == expected[i],
            "libxml2 reads cell %zu as [%s], expected [%s]", i, parse.cells[i].c_str(), expected[i].c_str());
#endif
}

void checkXmlReportInput(const uint8_t *data, size_t size)
{
    const Results results(data, size, false);
    const std::string document = written(writeXmlReport, "report.xml");

#ifdef KAVU_HAVE_LIBXML2
    // Used for well-formedness alone. The options silence the messages, and a failure shows as a
    // null document.
    xmlDocPtr parsed = xmlReadMemory(document.data(), int(document.size()), "report.xml", nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    FUZZ_CHECK(parsed, "libxml2 finds the report not well-formed");
    xmlFreeDoc(parsed);
#endif

    std::vector<std::string> sections;
    const std::vector<XmlFile> files = xmlFiles(document, sections);

    static const char *const sectionNames[] = { "intOKFiles", "intFailedFiles", "notFoundFiles", "errFiles" };
    std::vector<std::string> expectedSections;
    std::vector<XmlFile> expected;
    for (int list = 0; list < 4; ++list) {
        // Unlike the HTML page, the XML report is expected to have no section for an empty list.
        if (resultLists[list]->empty())
            continue;
        expectedSections.push_back(sectionNames[list]);
        for (const IFI *record : *resultLists[list]) {
            // The attributes are compared by position below, so they are added in the order the
            // report has to use: the file name first, then sums or error.
            XmlFile file { sectionNames[list], { { "filename", record->fileName } } };
            if (list <= 1)
                file.attributes.emplace_back("gostsumorig", firstBytes(record->sums.front(), 64));
            if (list == 1)
                file.attributes.emplace_back("gostsumcur", std::string(record->curSum, 64));
            if (list == 3)
                file.attributes.emplace_back("error", strerror(record->error));
            expected.push_back(file);
        }
    }
    FUZZ_CHECK(
        sections == expectedSections, "%zu sections, expected %zu", sections.size(), expectedSections.size());
    FUZZ_CHECK(
        files.size() == expected.size(), "%zu file elements, expected %zu", files.size(), expected.size());
    for (size_t i = 0; i < files.size(); ++i) {
        FUZZ_CHECK(files[i].section == expected[i].section, "file %zu in <%s>", i, files[i].section.c_str());
        // Equal counts keep the index of the inner loop valid for both files.
        FUZZ_CHECK(files[i].attributes.size() == expected[i].attributes.size(), "file %zu has %zu attributes",
            i, files[i].attributes.size());
        for (size_t a = 0; a < files[i].attributes.size(); ++a) {
            const auto &got = files[i].attributes[a];
            const auto &want = expected[i].attributes[a];
            FUZZ_CHECK(got == want, "file %zu: %s=[%s], expected %s=[%s]", i, got.first.c_str(),
                got.second.c_str(), want.first.c_str(), want.second.c_str());
        }
    }
}
