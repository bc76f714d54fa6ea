#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <string_view>

// Well-formed UTF-8, as every part of the program that looks at the bytes of
// a name tells it: no stray continuation bytes, overlong forms, surrogates,
// values above U+10FFFF or truncated sequences.

// Length of the well-formed sequence at text (at most length bytes), or 0 when
// the bytes there are not one; the decoded value goes to codePoint.
size_t utf8SequenceLength(const unsigned char *text, size_t length, uint32_t &codePoint);

// True when all of text is well-formed UTF-8.
bool isValidUtf8(std::string_view text);
inline bool isValidUtf8(const QByteArray &text)
{
    return isValidUtf8(std::string_view(text.constData(), size_t(text.size())));
}

// Well-formed UTF-8 that Qt decodes one to one: a leading byte order mark
// would be dropped by the decoder, so such a text is not plain.
bool isPlainUtf8(std::string_view text);
