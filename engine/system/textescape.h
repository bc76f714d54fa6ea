#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The one escaping of text from outside (paths, sums, reasons) that every
// output format applies, reversibly: the text is walked as UTF-8; a code
// point the format has an entity for is written as that entity; each byte of
// a code point the format bars, and each byte that is not part of valid
// UTF-8, is written as "\x" and two lowercase hex digits; a backslash is
// doubled where the format says so, so that the escapes can be undone; the
// rest is kept byte for byte. A format gives only its entities and its
// barred code points.

// The digits of every "\xNN" and every printed checksum.
inline constexpr char hexDigits[] = "0123456789abcdef";

struct EscapeRules {
    // The text written for a code point instead of itself, or null; null: none.
    const char *(*entity)(uint32_t codePoint);
    // True for a code point written as "\xNN" per byte; null: none.
    bool (*barred)(uint32_t codePoint);
    bool doubleBackslash;
};

// Appends the size bytes of text to out, escaped by rules. True when anything
// was escaped.
bool appendEscaped(std::string &out, const char *text, size_t size, const EscapeRules &rules);

// Appends "\xNN" for byte.
void appendHexEscape(std::string &out, unsigned char byte);
