#pragma once

#include <string_view>

// Order of the records. For valid UTF-8 it is the order of the UTF-16 code
// units of the decoded paths; for any bytes it is the lexicographic order of the
// bytes with 0xEE and 0xEF ranked after 0xF0..0xF4 (the lead bytes of U+E000..
// U+FFFF after those of the supplementary planes), a total order in which
// distinct byte strings stay distinct.
bool pathLess(std::string_view a, std::string_view b);

// Whether name holds a byte 0xEE or 0xEF: pathLess orders two names that hold
// none as strcmp does.
inline bool holdsReorderedByte(const char *name)
{
    for (; *name; ++name) {
        if ((static_cast<unsigned char>(*name) & 0xfe) == 0xee)
            return true;
    }
    return false;
}
