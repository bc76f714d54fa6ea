#include "reports/markupescape.h"

#include "engine/system/textescape.h"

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

const char *htmlEntityOf(uint32_t codePoint)
{
    return codePoint < 0x80 ? htmlEntity(char(codePoint)) : nullptr;
}

// An attribute value keeps its tab, line feed and carriage return only as
// references: a parser normalises them to spaces.
const char *xmlEntityOf(uint32_t codePoint)
{
    switch (codePoint) {
    case '\t':
        return "&#9;";
    case '\n':
        return "&#10;";
    case '\r':
        return "&#13;";
    default:
        return codePoint < 0x80 ? markupEntity(char(codePoint)) : nullptr;
    }
}

// The other controls of C0, which XML 1.0 cannot carry, DEL, and the
// noncharacters U+FFFE and U+FFFF.
bool barredFromXml(uint32_t codePoint)
{
    return codePoint < 0x20 || codePoint == 0x7f || codePoint == 0xfffe || codePoint == 0xffff;
}

const EscapeRules htmlRules = { htmlEntityOf, barredFromHtml, true };
const EscapeRules xmlRules = { xmlEntityOf, barredFromXml, true };

std::string escaped(const char *text, size_t limit, const EscapeRules &rules)
{
    const size_t length = boundedLength(text, limit);
    std::string out;
    out.reserve(length);
    appendEscaped(out, text, length, rules);
    return out;
}

} // namespace

std::string htmlEscaped(const char *text, size_t limit)
{
    return escaped(text, limit, htmlRules);
}

std::string xmlAttributeEscaped(const char *text, size_t limit)
{
    return escaped(text, limit, xmlRules);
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
