#include "engine/list/listline.h"

#include "engine/run/checksum.h"

#include <cstddef>
#include <cstring>

namespace
{

// Byte classes of the line scanner. A white-space character starts with an
// ASCII blank or with one of the lead bytes C2, E1, E2, E3; those bytes never
// occur inside another valid UTF-8 character, so a byte-wise scan that asks
// "does a space start here" never splits a character.
enum ByteClass : unsigned char { Plain = 0, AsciiSpace = 1, MaybeSpace = 2 };

struct ByteClasses {
    unsigned char table[256];
    constexpr ByteClasses()
        : table()
    {
        for (int b = 0x09; b <= 0x0d; ++b)
            table[b] = AsciiSpace;
        table[0x20] = AsciiSpace;
        table[0xc2] = MaybeSpace;
        table[0xe1] = MaybeSpace;
        table[0xe2] = MaybeSpace;
        table[0xe3] = MaybeSpace;
    }
};
constexpr ByteClasses byteClasses;

inline unsigned char byteAt(const char *p)
{
    return static_cast<unsigned char>(*p);
}

// Length of the white-space character starting at p (before end), or 0.
inline size_t spaceAt(const char *p, const char *end)
{
    const unsigned char cls = byteClasses.table[byteAt(p)];
    if (cls != MaybeSpace)
        return cls;
    const size_t left = size_t(end - p);
    if (left < 2)
        return 0;
    const unsigned char b0 = byteAt(p), b1 = byteAt(p + 1);
    if (b0 == 0xc2)
        return (b1 == 0x85 || b1 == 0xa0) ? 2 : 0; // U+0085, U+00A0
    if (left < 3)
        return 0;
    const unsigned char b2 = byteAt(p + 2);
    switch (b0) {
    case 0xe1: // U+1680
        return (b1 == 0x9a && b2 == 0x80) ? 3 : 0;
    case 0xe2: // U+2000..200A, U+2028, U+2029, U+202F; U+205F
        if (b1 == 0x80)
            return ((b2 >= 0x80 && b2 <= 0x8a) || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf) ? 3 : 0;
        return (b1 == 0x81 && b2 == 0x9f) ? 3 : 0;
    default: // 0xe3: U+3000
        return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;
    }
}

// Length of the white-space character that ends just before end (after begin), or 0.
inline size_t spaceBefore(const char *begin, const char *end)
{
    const size_t length = size_t(end - begin);
    if (length == 0)
        return 0;
    if (byteClasses.table[byteAt(end - 1)] == AsciiSpace)
        return 1;
    if (byteAt(end - 1) < 0x80)
        return 0;
    for (size_t n = 2; n <= 3 && n <= length; ++n) {
        if (spaceAt(end - n, end) == n)
            return n;
    }
    return 0;
}

// What a line that is no entry and no comment is: blank, one field, or text
// cut short by a NUL byte (from nul, before lineEnd; null when it has none).
ListLineKind notAnEntry(bool blankBeforeNul, const char *nul, const char *lineEnd)
{
    if (!nul)
        return blankBeforeNul ? ListLineBlank : ListLineMalformed;
    for (const char *p = nul; p < lineEnd; ++p) {
        if (*p != '\0' && byteClasses.table[byteAt(p)] != AsciiSpace)
            return ListLineBinary;
    }
    return blankBeforeNul ? ListLineBlank : ListLineBinary;
}

} // namespace

ListLineKind classifyListLine(std::string_view line, std::string_view *sum, std::string_view *path)
{
    const char *begin = line.data();
    const char *end = begin + line.size();
    const char *const lineEnd = end;
    const char *nul = static_cast<const char *>(memchr(begin, '\0', line.size()));
    if (nul)
        end = nul;
    if (end - begin >= 3 && memcmp(begin, "\xef\xbb\xbf", 3) == 0)
        begin += 3;

    while (begin < end) {
        const size_t n = spaceAt(begin, end);
        if (n == 0)
            break;
        begin += n;
    }
    while (const size_t n = spaceBefore(begin, end))
        end -= n;
    if (begin < end && *begin == '#')
        return ListLineBlank;
    if (begin == end)
        return notAnEntry(true, nul, lineEnd);
    // No path holds a NUL byte: an entry cut short by one would name another
    // file ("SUM /usr/bin/true<NUL>.evil" is no line for /usr/bin/true).
    if (nul)
        return ListLineBinary;

    const char *p = begin;
    size_t space = 0;
    while (p < end && (space = spaceAt(p, end)) == 0)
        ++p;
    if (p == end)
        return notAnEntry(false, nul, lineEnd); // one field only
    const char *sumEnd = p;
    while ((space = spaceAt(p, end)) != 0)
        p += space; // the text ends with no space, so p stays before end
    *sum = std::string_view(begin, size_t(sumEnd - begin));
    *path = std::string_view(p, size_t(end - p));
    return ListLineEntry;
}

bool parseListLine(std::string_view line, std::string_view *sum, std::string_view *path)
{
    return classifyListLine(line, sum, path) == ListLineEntry;
}

const char *skippedLineReason(ListLineKind kind)
{
    switch (kind) {
    case ListLineMalformed:
        return "no checksum and path";
    case ListLineBinary:
        return "holds NUL bytes (a UTF-16 or binary file?)";
    case ListLineTooLong:
        return "longer than any entry can be";
    default:
        return nullptr;
    }
}

bool isListChecksum(std::string_view sum)
{
    if (sum.size() != checksumDigits)
        return false;
    for (const char c : sum) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}
