#include "engine/system/terminalescape.h"

#include "engine/system/textescape.h"

#include <cstdint>

namespace
{

const char *terminalEntity(uint32_t codePoint)
{
    switch (codePoint) {
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    default:
        return nullptr;
    }
}

// The characters a terminal or a text widget may act on: C0, DEL and C1
// controls, the line and paragraph separators (U+2028, U+2029), which break
// the line, and the bidirectional embeddings, overrides and isolates
// (U+202A-U+202E, U+2066-U+2069), which reorder the text shown after them.
bool isControl(uint32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f)
        || (codePoint >= 0x2028 && codePoint <= 0x202e) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

const EscapeRules terminalRules = { terminalEntity, isControl, true };

} // namespace

QByteArray escapedName(const QByteArray &name, bool *escaped)
{
    std::string out;
    out.reserve(size_t(name.size()));
    *escaped = appendEscaped(out, name.constData(), size_t(name.size()), terminalRules);
    return QByteArray(out.data(), int(out.size()));
}

QString shownName(const QByteArray &name)
{
    bool escaped = false;
    return QString::fromUtf8(escapedName(name, &escaped));
}

QString shownName(const QString &name)
{
    return shownName(name.toUtf8());
}
