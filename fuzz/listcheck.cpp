/*
 * Checks the checksum list loader against independent readings of the same bytes. The input is put
 * into a memory file for the loader, while a plain reference parser collects the expected sums of
 * each path. The loaded records must then agree with that map in number and sums, and stand in
 * strictly rising path order. Lines of valid UTF-8 are also compared with a Qt reading. The first
 * disagreement ends the process through FUZZ_CHECK.
 */
#include "fuzz/listcheck.h"

#include "engine/list/listloader.h"
#include "engine/list/pathorder.h"
#include "engine/system/utf8.h"
#include "fuzz/fuzzcheck.h"
#include "support/listlineoracle.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

struct Entry {
    std::string sum;
    std::string path;
};

// The white space of the list format: what Unicode calls a space.
bool isListSpace(uint32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f
        || c == 0x3000;
}

// Offsets and lengths count bytes of the text given to characters(), which may start three bytes
// into the line when a byte order mark was dropped.
struct Char {
    size_t offset;
    size_t length;
    bool space;
};

// The characters of text; a byte that starts no valid sequence is a character
// of its own that is no white space.
std::vector<Char> characters(std::string_view text)
{
    std::vector<Char> out;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        uint32_t codePoint = 0;
        size_t size = utf8SequenceLength(bytes + i, text.size() - i, codePoint);
        const bool space = size != 0 && isListSpace(codePoint);
        // A malformed byte still advances the loop by one; a size of 0 would never end it.
        if (size == 0)
            size = 1;
        out.push_back({ i, size, space });
        i += size;
    }
    return out;
}

// Cuts at the first NUL, then drops one byte order mark, on whichever line it stands and not just
// on the first.
std::string_view textOfLine(std::string_view line)
{
    const size_t nul = line.find('\0');
    if (nul != std::string_view::npos)
        line = line.substr(0, nul);
    if (line.substr(0, 3) == "\xef\xbb\xbf")
        line.remove_prefix(3);
    return line;
}

// One line as the format describes it, character by character.
bool referenceEntry(std::string_view line, Entry *entry)
{
    const std::string_view text = textOfLine(line);
    const std::vector<Char> chars = characters(text);
    size_t first = 0, last = chars.size();
    while (first < last && chars[first].space)
        ++first;
    while (last > first && chars[last - 1].space)
        --last;
    // The empty case is tested first because chars[first] exists only when something is left after
    // trimming. A '#' counts as a comment even behind leading white space.
    if (first == last || text[chars[first].offset] == '#')
        return false;
    // Looks at the whole line, since text has already lost the NUL and what follows it.
    if (line.find('\0') != std::string_view::npos)
        return false; // an entry that a NUL byte cuts short is none
    size_t sumEnd = first;
    while (sumEnd < last && !chars[sumEnd].space)
        ++sumEnd;
    // A single field, a sum without a path, is no entry.
    if (sumEnd == last)
        return false;
    size_t pathStart = sumEnd;
    // Needs no bound: trailing white space was trimmed, so the character at last - 1 stops the
    // loop.
    while (chars[pathStart].space)
        ++pathStart;
    const size_t begin = chars[first].offset;
    entry->sum = std::string(text.substr(begin, chars[sumEnd].offset - begin));
    const size_t pathBegin = chars[pathStart].offset;
    // White space inside the path is kept. "ab  c d " gives the sum "ab" and, from offset 4 with 6
    // + 1 - 4 = 3 bytes, the path "c d".
    entry->path
        = std::string(text.substr(pathBegin, chars[last - 1].offset + chars[last - 1].length - pathBegin));
    return true;
}

// The documented order of any bytes, one byte at a time: lexicographic, with the
// lead bytes 0xF0..0xF4 ranked before 0xEE and 0xEF.
bool rankedLess(std::string_view a, std::string_view b)
{
    // Maps F0..F4 to EE..F2 and EE, EF to F3, F4, leaving other bytes alone, so no two bytes share
    // a rank. This matches UTF-16 order, where the surrogates of U+1F600 (lead F0) sort before
    // U+E000 (lead EE).
    auto rank = [](char c) {
        const unsigned byte = static_cast<unsigned char>(c);
        if (byte >= 0xf0 && byte <= 0xf4)
            return byte - 2;
        if (byte == 0xee || byte == 0xef)
            return byte + 5;
        return byte;
    };
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return rank(x) < rank(y); });
}

// lstat looks at the link itself, so a dangling link counts too; a path that cannot be examined
// does not.
bool isSymlink(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

int listFile()
{
    // Created once and reused by every input of the process.
    static const int fd = memfd_create("gostsums.txt", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "memfd_create: %s", strerror(errno));
    return fd;
}

} // namespace

void checkChecksumListInput(const uint8_t *data, size_t size)
{
    const int fd = listFile();
    // Emptied first, or the tail of a longer earlier input would stay behind a shorter one.
    FUZZ_CHECK(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == ssize_t(size), "cannot write the list");
    char listPath[64];
    snprintf(listPath, sizeof listPath, "/proc/self/fd/%d", fd);

    const std::string_view input(reinterpret_cast<const char *>(data), size);
    std::map<std::string, std::vector<std::string>> expected; // path -> sums in line order
    // A final newline adds no empty line: "a\nb" and "a\nb\n" both give two lines.
    for (size_t start = 0; start < input.size();) {
        size_t end = input.find('\n', start);
        if (end == std::string_view::npos)
            end = input.size();
        const std::string_view line = input.substr(start, end - start);
        start = end + 1;

        Entry entry;
        const bool isEntry = referenceEntry(line, &entry);
        if (isEntry)
            expected[entry.path].push_back(entry.sum);
        // Malformed bytes have no exact QString form, so lines with them are held to the byte-wise
        // reading alone.
        if (isValidUtf8(textOfLine(line))) {
            QString sum, path;
            const bool qtIsEntry = qtListEntry(line, &sum, &path);
            FUZZ_CHECK(qtIsEntry == isEntry, "line read differently by the Qt formulation");
            if (isEntry)
                FUZZ_CHECK(sum == decodedListField(entry.sum) && path == decodedListField(entry.path),
                    "fields differ from the Qt formulation: [%s] [%s]", entry.sum.c_str(),
                    entry.path.c_str());
        }
    }

    IFIList records;
    const int result = loadChecksumList(listPath, records);
    FUZZ_CHECK(result == ListLoaded, "loadChecksumList returned %d", result);
    // A path listed on several lines has one map key and must have one record, carrying all its
    // sums.
    FUZZ_CHECK(records.size() == expected.size(), "%zu records for %zu listed paths", records.size(),
        expected.size());

    const IFI *previous = nullptr;
    for (const IFI *record : records) {
        FUZZ_CHECK(record->fileName && record->owner == RecordOwnsStrings
                && record->state.load() == StateNotVerified && !record->curSum && record->size == 0,
            "record not fresh");
        FUZZ_CHECK(!record->sums.empty(), "record without a sum: [%s]", record->fileName);
        const auto found = expected.find(record->fileName);
        FUZZ_CHECK(found != expected.end(), "record for a path no line lists: [%s]", record->fileName);

        // sums holds the sum added last first: reversed, the list's own sums in line
        // order, followed by those of its target when the path is a listed link.
        const std::vector<std::string> added(record->sums.rbegin(), record->sums.rend());
        const std::vector<std::string> &listed = found->second;
        if (isSymlink(record->fileName))
            FUZZ_CHECK(
                added.size() >= listed.size() && std::equal(listed.begin(), listed.end(), added.begin()),
                "sums of the link [%s] differ", record->fileName);
        else
            FUZZ_CHECK(added == listed, "sums of [%s] differ: %zu, expected %zu", record->fileName,
                added.size(), listed.size());

        // Comparing neighbours is enough: strict order between each pair rules out repeated paths,
        // and with the equal counts above every listed path then has exactly one record.
        if (previous) {
            const std::string_view a(previous->fileName), b(record->fileName);
            FUZZ_CHECK(pathLess(a, b) && !pathLess(b, a), "records out of order: [%s] before [%s]",
                previous->fileName, record->fileName);
            // A second, byte-by-byte formulation of the order, so that a mistake in pathLess
            // itself shows up.
            FUZZ_CHECK(rankedLess(a, b), "byte order differs: [%s] before [%s]", previous->fileName,
                record->fileName);
            if (isValidUtf8(a) && isValidUtf8(b))
                FUZZ_CHECK(decodedListField(a) < decodedListField(b), "not in UTF-16 order: [%s] before [%s]",
                    previous->fileName, record->fileName);
        }
        previous = record;
    }

    // Deleted only after the loop, because previous and the messages still read the records'
    // strings.
    for (IFI *record : records)
        delete record;
}
