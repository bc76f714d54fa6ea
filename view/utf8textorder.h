#pragma once

// The order QString::compare(Qt::CaseSensitive) gives to QString::fromUtf8(a) and
// QString::fromUtf8(b) (UTF-16 code units), found on the bytes where the text up
// to the first difference is well-formed UTF-8, and by decoding both otherwise.
bool utf8TextLess(const char *a, const char *b);
