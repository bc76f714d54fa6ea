#pragma once

#include <cstddef>
#include <string>

// Escaping of the values the HTML and XML reports carry (paths, expected sums, error
// texts). Both read text up to its NUL or up to limit bytes, like "%.Ns" would.

// & < > " ' become &amp; &lt; &gt; &quot; &#39;; every other byte is kept.
std::string htmlEscaped(const char *text, size_t limit = std::string::npos);

// An attribute value that keeps any XML 1.0 document well-formed and is reversible:
// & < > " become &amp; &lt; &gt; &quot;; tab, newline and carriage return become
// &#9; &#10; &#13;; a backslash becomes "\\"; every byte that is not part of a valid
// UTF-8 sequence, every other control byte (0x01-0x1f, 0x7f) and every byte of the
// non-characters U+FFFE and U+FFFF becomes "\x" and two lowercase hex digits.
// Valid UTF-8 without these characters is kept byte for byte.
std::string xmlAttributeEscaped(const char *text, size_t limit = std::string::npos);
