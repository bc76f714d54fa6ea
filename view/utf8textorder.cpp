#include "view/utf8textorder.h"

#include "engine/utf8.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{

constexpr size_t notWellFormed = SIZE_MAX;

// Index of the first byte where a and b differ, within their first n bytes; n
// when there is none.
size_t firstDifference(const unsigned char *a, const unsigned char *b, size_t n)
{
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        if (x != y)
            return i + size_t(__builtin_ctzll(x ^ y)) / 8;
    }
#endif
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Start of the character that holds byte at, when text[0, at) reads as
// well-formed UTF-8 from its start up to that character; notWellFormed otherwise.
size_t characterStart(const unsigned char *text, size_t length, size_t at)
{
    constexpr uint64_t highBits = 0x8080808080808080ull;
    size_t p = 0;
    while (p < at) {
        uint64_t word;
        if (p + 8 <= at && (memcpy(&word, text + p, 8), (word & highBits) == 0)) {
            p += 8;
            continue;
        }
        uint32_t codePoint;
        const size_t size = utf8SequenceLength(text + p, length - p, codePoint);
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

bool startsWithByteOrderMark(const char *text, size_t length)
{
    return length >= 3 && memcmp(text, "\xef\xbb\xbf", 3) == 0;
}

bool decodedLess(const char *a, const char *b)
{
    return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseSensitive) < 0;
}

} // namespace

bool utf8TextLess(const char *a, const char *b)
{
    const size_t lengthA = strlen(a), lengthB = strlen(b);
    const auto *x = reinterpret_cast<const unsigned char *>(a);
    const auto *y = reinterpret_cast<const unsigned char *>(b);
    const size_t at = firstDifference(x, y, std::min(lengthA, lengthB));
    if (at == lengthA && at == lengthB)
        return false;
    // The decoder drops a leading byte order mark: only one shared by both is
    // dropped alike.
    if (at < 3 && (startsWithByteOrderMark(a, lengthA) || startsWithByteOrderMark(b, lengthB)))
        return decodedLess(a, b);

    // Up to start both decode alike, one code unit or pair per character; the
    // first characters that differ decide, and a text that ends there comes
    // first, the other having at least one more unit.
    const size_t start = characterStart(x, lengthA, at);
    if (start == notWellFormed)
        return decodedLess(a, b);
    if (start == lengthA)
        return true;
    if (start == lengthB)
        return false;
    uint32_t codePointA, codePointB;
    if (utf8SequenceLength(x + start, lengthA - start, codePointA) == 0
        || utf8SequenceLength(y + start, lengthB - start, codePointB) == 0)
        return decodedLess(a, b);
    return utf16Rank(codePointA) < utf16Rank(codePointB);
}
