#include "reports/markupescape.h"

#include "engine/utf8.h"

#include <cstdint>

namespace
{

size_t boundedLength(const char *text, size_t limit)
{
    size_t length = 0;
    while (length < limit && text[length])
        ++length;
    return length;
}

void appendHexEscape(std::string &out, unsigned char byte)
{
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xf];
}

// The entity of a character that markup cannot carry as it is; null for the others.
const char *markupEntity(char c)
{
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    default:
        return nullptr;
    }
}

// The characters an HTML document cannot carry as they are, as text or as a
// character reference: the controls other than tab and line feed (a carriage
// return would be read as a line feed) and the noncharacters.
bool barredFromHtml(uint32_t codePoint)
{
    if (codePoint < 0x20)
        return codePoint != '\t' && codePoint != '\n';
    if (codePoint >= 0x7f && codePoint <= 0x9f)
        return true;
    return (codePoint >= 0xfdd0 && codePoint <= 0xfdef) || (codePoint & 0xfffe) == 0xfffe;
}

// The entity of a character that HTML text cannot carry as it is: those of
// markupEntity and the apostrophe; null for the others.
const char *htmlEntity(char c)
{
    return c == '\'' ? "&#39;" : markupEntity(c);
}

} // namespace

std::string htmlEscaped(const char *text, size_t limit)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t length = boundedLength(text, limit);
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length;) {
        uint32_t codePoint = 0;
        const size_t size = utf8SequenceLength(bytes + i, length - i, codePoint);
        if (size == 0 || barredFromHtml(codePoint)) {
            const size_t escaped = size == 0 ? 1 : size;
            for (size_t k = 0; k < escaped; ++k)
                appendHexEscape(out, bytes[i + k]);
            i += escaped;
            continue;
        }
        if (const char *entity = size == 1 ? htmlEntity(text[i]) : nullptr)
            out += entity;
        else if (text[i] == '\\')
            out += "\\\\";
        else
            out.append(text + i, size);
        i += size;
    }
    return out;
}

std::string xmlAttributeEscaped(const char *text, size_t limit)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t length = boundedLength(text, limit);
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length;) {
        uint32_t codePoint = 0;
        size_t size = utf8SequenceLength(bytes + i, length - i, codePoint);
        if (size == 0) {
            appendHexEscape(out, bytes[i]);
            ++i;
            continue;
        }
        if (codePoint == 0xfffe || codePoint == 0xffff) {
            for (size_t k = 0; k < size; ++k)
                appendHexEscape(out, bytes[i + k]);
        } else if (size > 1) {
            out.append(text + i, size);
        } else {
            if (const char *entity = markupEntity(char(codePoint))) {
                out += entity;
                i += size;
                continue;
            }
            switch (codePoint) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                if (codePoint < 0x20 || codePoint == 0x7f)
                    appendHexEscape(out, bytes[i]);
                else
                    out += char(codePoint);
            }
        }
        i += size;
    }
    return out;
}

std::string htmlMarkupEscaped(const char *text, size_t size)
{
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        if (const char *entity = htmlEntity(text[i]))
            out += entity;
        else
            out += text[i];
    }
    return out;
}
