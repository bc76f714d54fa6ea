#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Strict UTF-8 for the fuzz checks: no overlong forms, no surrogates, nothing above
// U+10FFFF. Returns the length of the sequence at text (1 to 4), or 0 when the
// bytes there are no valid sequence; the value goes to codePoint.
inline size_t utf8Sequence(const unsigned char *text, size_t length, uint32_t *codePoint)
{
    const unsigned char lead = text[0];
    size_t size;
    uint32_t value;
    unsigned char low = 0x80, high = 0xbf;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        size = 2;
        value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        size = 3;
        value = lead & 0x0f;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        size = 4;
        value = lead & 0x07;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (size > length || text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 1; i < size; ++i) {
        if ((text[i] & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (text[i] & 0x3f);
    }
    *codePoint = value;
    return size;
}

inline bool isValidUtf8(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        uint32_t codePoint;
        const size_t size = utf8Sequence(bytes + i, text.size() - i, &codePoint);
        if (size == 0)
            return false;
        i += size;
    }
    return true;
}
