#include "engine/list/pathorder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{

inline unsigned char byteAt(const char *p)
{
    return static_cast<unsigned char>(*p);
}

// Rank of a byte in the path order: 0xF0..0xF4 move down by two, 0xEE and 0xEF
// take their places after them; every other byte keeps its value.
inline unsigned rank(unsigned char b)
{
    if (b >= 0xf0 && b <= 0xf4)
        return b - 2u;
    if (b == 0xee || b == 0xef)
        return b + 5u;
    return b;
}

} // namespace

bool pathLess(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (i + 8 <= n) {
        uint64_t x, y;
        memcpy(&x, a.data() + i, 8);
        memcpy(&y, b.data() + i, 8);
        if (x != y) {
            i += size_t(__builtin_ctzll(x ^ y)) / 8;
            return rank(byteAt(a.data() + i)) < rank(byteAt(b.data() + i));
        }
        i += 8;
    }
#endif
    for (; i < n; ++i) {
        if (a[i] != b[i])
            return rank(byteAt(a.data() + i)) < rank(byteAt(b.data() + i));
    }
    return a.size() < b.size();
}
