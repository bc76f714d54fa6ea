#include "cli/terminalescape.h"

#include <cstdint>

namespace
{

// Length of the well-formed UTF-8 sequence at p (before end), or 0; its code
// point in *codePoint.
int sequenceLength(const unsigned char *p, const unsigned char *end, uint32_t *codePoint)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    }
    int length;
    uint32_t value;
    uint32_t minimum;
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        length = 2, value = b0 & 0x1f, minimum = 0x80;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        length = 3, value = b0 & 0x0f, minimum = 0x800;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        length = 4, value = b0 & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (p[i] & 0x3f);
    }
    if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    *codePoint = value;
    return length;
}

const char hexDigits[] = "0123456789abcdef";

void appendHex(QByteArray *out, unsigned char byte)
{
    out->append("\\x");
    out->append(hexDigits[byte >> 4]);
    out->append(hexDigits[byte & 0x0f]);
}

} // namespace

bool isValidUtf8(const QByteArray &text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.constData());
    const unsigned char *end = p + text.size();
    while (p < end) {
        uint32_t codePoint;
        const int length = sequenceLength(p, end, &codePoint);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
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
        const int length = sequenceLength(p, end, &codePoint);
        if (length == 0) {
            appendHex(&out, *p++);
            *escaped = true;
            continue;
        }
        const bool control = codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f);
        if (codePoint == '\\') {
            out.append("\\\\");
        } else if (codePoint == '\n') {
            out.append("\\n");
        } else if (codePoint == '\r') {
            out.append("\\r");
        } else if (control) {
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
