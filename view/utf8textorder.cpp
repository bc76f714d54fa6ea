#include "view/utf8textorder.h"

#include "engine/system/utf8.h"

#include <QString>

#include <cstdint>

namespace
{

constexpr size_t notWellFormed = SIZE_MAX;

// The well-formed sequence at text, which ends at its NUL; 0 when there is none.
// utf8SequenceLength reads no further than the first byte that is not a
// continuation byte, the NUL among them, so it is never told the length.
size_t sequenceAt(const unsigned char *text, uint32_t &codePoint)
{
    return utf8SequenceLength(text, 4, codePoint);
}

// Start of the character that holds byte at, when text[0, at) reads as
// well-formed UTF-8 from its start up to that character; notWellFormed otherwise.
size_t characterStart(const unsigned char *text, size_t at)
{
    size_t p = 0;
    while (p < at) {
        if (text[p] < 0x80) {
            ++p;
            continue;
        }
        uint32_t codePoint;
        const size_t size = sequenceAt(text + p, codePoint);
        if (size == 0)
            return notWellFormed;
        if (p + size > at)
            return p;
        p += size;
    }
    return p;
}

// Rank of a code point in the order of its first UTF-16 code units: U+E000..U+FFFF
// come after the surrogates that encode U+10000 and above.
uint32_t utf16Rank(uint32_t codePoint)
{
    return codePoint >= 0xe000 && codePoint <= 0xffff ? codePoint + 0x110000 : codePoint;
}

bool startsWithByteOrderMark(const unsigned char *text)
{
    return text[0] == 0xef && text[1] == 0xbb && text[2] == 0xbf;
}

bool decodedLess(const char *a, const char *b)
{
    return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseSensitive) < 0;
}

} // namespace

// The names are read once, up to their first difference: a sort touches each
// name's memory anew for most of its comparisons.
bool utf8TextLess(const char *a, const char *b)
{
    const auto *x = reinterpret_cast<const unsigned char *>(a);
    const auto *y = reinterpret_cast<const unsigned char *>(b);
    size_t at = 0;
    unsigned char bits = 0; // of the shared bytes: 0x80 set when one is not ASCII
    while (x[at] == y[at] && x[at] != 0)
        bits |= x[at++];
    if (x[at] == y[at])
        return false; // the same text
    // The decoder drops a leading byte order mark: only one shared by both is
    // dropped alike.
    if (at < 3 && (startsWithByteOrderMark(x) || startsWithByteOrderMark(y)))
        return decodedLess(a, b);

    // Up to start both decode alike, one code unit or pair per character; the
    // first characters that differ decide, and a text that ends there comes
    // first, the other having at least one more unit.
    const size_t start = bits & 0x80 ? characterStart(x, at) : at;
    if (start == notWellFormed)
        return decodedLess(a, b);
    if (x[start] == 0)
        return true;
    if (y[start] == 0)
        return false;
    uint32_t codePointA, codePointB;
    if (sequenceAt(x + start, codePointA) == 0 || sequenceAt(y + start, codePointB) == 0)
        return decodedLess(a, b);
    return utf16Rank(codePointA) < utf16Rank(codePointB);
}
