/*
 * Makes text that came from outside printable on one line without a terminal obeying it.
 * escapedName decodes one UTF-8 sequence at a time, lets isControl judge the decoded character,
 * and copies the bytes or writes them through appendHex.
 */
#include "cli/terminalescape.h"

#include "engine/utf8.h"

#include <cstdint>

namespace
{

const char hexDigits[] = "0123456789abcdef";

void appendHex(QByteArray *out, unsigned char byte)
{
    out->append("\\x");
    out->append(hexDigits[byte >> 4]);
    out->append(hexDigits[byte & 0x0f]);
}

// The characters a terminal may act on: C0, DEL and C1 controls, and the
// bidirectional embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069), which reorder the text shown after them.
bool isControl(uint32_t codePoint)
{
    // Tested on the code point, since a C1 value is also an ordinary continuation byte: U+009B is
    // C2 9B, but the letter U+041B is D0 9B.
    return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f)
        || (codePoint >= 0x202a && codePoint <= 0x202e) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

} // namespace

bool isValidUtf8(const QByteArray &text)
{
    return isValidUtf8(std::string_view(text.constData(), size_t(text.size())));
}

QByteArray escapedName(const QByteArray &name, bool *escaped)
{
    QByteArray out;
    out.reserve(name.size());
    *escaped = false;
    const auto *p = reinterpret_cast<const unsigned char *>(name.constData());
    const unsigned char *end = p + name.size();
    while (p < end) {
        uint32_t codePoint = 0;
        const int length = int(utf8SequenceLength(p, size_t(end - p), codePoint));
        // Not a valid sequence: one byte is consumed, so decoding resumes at the next; FF 41 gives
        // \xff and then A.
        if (length == 0) {
            appendHex(&out, *p++);
            *escaped = true;
            continue;
        }
        // Doubled, or a name holding a backslash and an n would print like one holding a line
        // break.
        if (codePoint == '\\') {
            out.append("\\\\");
        } else if (codePoint == '\n') {
            out.append("\\n");
        } else if (codePoint == '\r') {
            out.append("\\r");
        } else if (isControl(codePoint)) {
            // Each byte of the sequence is written: U+202E becomes \xe2\x80\xae.
            for (int i = 0; i < length; ++i)
                appendHex(&out, p[i]);
        } else {
            out.append(reinterpret_cast<const char *>(p), length);
            p += length;
            continue;
        }
        *escaped = true;
        p += length;
    }
    return out;
}
