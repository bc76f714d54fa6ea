/*
 * Walks text one code point at a time, appending each to a string either unchanged or replaced as
 * the caller's rules demand.
 */
#include "engine/system/textescape.h"

#include "engine/system/utf8.h"

void appendHexEscape(std::string &out, unsigned char byte)
{
    // No terminating null here, so the append needs the size; 0x9b gives "\x9b".
    const char escape[] = { '\\', 'x', hexDigits[byte >> 4], hexDigits[byte & 0x0f] };
    out.append(escape, sizeof escape);
}

bool appendEscaped(std::string &out, const char *text, size_t size, const EscapeRules &rules)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    bool changed = false;
    for (size_t i = 0; i < size;) {
        uint32_t codePoint = 0;
        const size_t length = utf8SequenceLength(bytes + i, size - i, codePoint);
        if (length == 0) {
            // Advancing a single byte lets valid text right after a bad byte survive.
            appendHexEscape(out, bytes[i++]);
            changed = true;
            continue;
        }
        // Asked before barred, so a code point matching both gets its entity, not hex.
        if (const char *entity = rules.entity ? rules.entity(codePoint) : nullptr) {
            out += entity;
            changed = true;
        } else if (rules.barred && rules.barred(codePoint)) {
            for (size_t k = 0; k < length; ++k)
                appendHexEscape(out, bytes[i + k]);
            changed = true;
        } else if (codePoint == '\\' && rules.doubleBackslash) {
            out += "\\\\";
            changed = true;
        } else {
            out.append(text + i, length);
        }
        i += length;
    }
    return changed;
}
