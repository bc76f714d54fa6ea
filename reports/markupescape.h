#pragma once

#include <cstddef>
#include <string>

// Escaping of the values the HTML and XML reports carry (paths, expected sums, error
// texts). Both read text up to its NUL or up to limit bytes, like "%.Ns" would.

// Text that keeps any HTML document valid and is reversible, in the form of the
// XML attribute values below: & < > " ' become &amp; &lt; &gt; &quot; &#39;; a
// backslash becomes "\\"; every byte that is not part of a valid UTF-8 sequence,
// every control character but tab and newline (0x01-0x08, 0x0b-0x1f, 0x7f,
// U+0080-U+009F) and every byte of a noncharacter (U+FDD0-U+FDEF, and U+FFFE
// and U+FFFF in every plane) becomes "\x" and two lowercase hex digits. Other
// valid UTF-8, tab and newline are kept byte for byte.
std::string htmlEscaped(const char *text, size_t limit = std::string::npos);

// Only the markup of htmlEscaped: & < > " ' become entities, every other byte
// is kept; for text already free of control characters and invalid UTF-8 (a
// name escaped for the terminal).
std::string htmlMarkupEscaped(const char *text, size_t size);

// An attribute value that keeps any XML 1.0 document well-formed and is reversible:
// & < > " become &amp; &lt; &gt; &quot;; tab, newline and carriage return become
// &#9; &#10; &#13;; a backslash becomes "\\"; every byte that is not part of a valid
// UTF-8 sequence, every other control byte (0x01-0x1f, 0x7f) and every byte of the
// non-characters U+FFFE and U+FFFF becomes "\x" and two lowercase hex digits.
// Valid UTF-8 without these characters is kept byte for byte.
std::string xmlAttributeEscaped(const char *text, size_t limit = std::string::npos);
