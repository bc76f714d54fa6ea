/*
 * Decodes UTF-8 one sequence at a time and checks whole texts by stepping over sequence after
 * sequence until no byte is left or a length of 0 comes back. The plain check also turns away a
 * leading byte order mark.
 */
#include "engine/system/utf8.h"

#include <cstring>

size_t utf8SequenceLength(const unsigned char *text, size_t length, uint32_t &codePoint)
{
    // Read before length is looked at, so callers must pass at least one byte.
    const unsigned char lead = text[0];
    size_t size;
    // Narrowed for some leads: E0 9F would be overlong, and ED A0 would begin a surrogate.
    unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        size = 2;
        codePoint = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        size = 3;
        codePoint = lead & 0x0f;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        size = 4;
        codePoint = lead & 0x07;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    // Testing size first keeps text[1] within length.
    if (size > length || text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 1; i < size; ++i) {
        if ((text[i] & 0xc0) != 0x80)
            return 0;
        // E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
        codePoint = (codePoint << 6) | (text[i] & 0x3f);
    }
    return size;
}

bool isValidUtf8(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t left = text.size();
    while (left > 0) {
        uint32_t codePoint;
        const size_t size = utf8SequenceLength(p, left, codePoint);
        if (size == 0)
            return false;
        p += size;
        left -= size;
    }
    return true;
}

bool isPlainUtf8(std::string_view text)
{
    if (text.size() >= 3 && memcmp(text.data(), "\xef\xbb\xbf", 3) == 0)
        return false;
    return isValidUtf8(text);
}
