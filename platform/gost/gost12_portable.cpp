// The portable compression kernel: the fused table method in plain C++.
#include "gost12_constants.h"
#include "gost12_kernel.h"

namespace gost12::detail
{
namespace
{

// After each 16-bit shift the compiler is asked to keep the shifted word as it is: left
// alone, it folds the shifts back into one copy-and-shift per byte pair, which costs
// about a tenth of the speed. On x86-64 the word is also kept in a register whose
// second byte is addressable (ah, bh, ch, dh), so the two bytes of a pair are read
// with one instruction each.
#if defined(__GNUC__) && defined(__x86_64__)
#define GOST12_KEEP_WORD(x) __asm__("" : "+Q"(x))
#elif defined(__GNUC__)
#define GOST12_KEEP_WORD(x) __asm__("" : "+r"(x))
#else
#define GOST12_KEEP_WORD(x) (void)0
#endif

// Input word k of the LPS: byte w goes through table k into output word w.
#define GOST12_LPS_INPUT(k)                                                                                  \
    do {                                                                                                     \
        std::uint64_t x = a[k] ^ b[k];                                                                       \
        o0 ^= t[k][x & 0xff];                                                                                \
        o1 ^= t[k][(x >> 8) & 0xff];                                                                         \
        x >>= 16;                                                                                            \
        GOST12_KEEP_WORD(x);                                                                                 \
        o2 ^= t[k][x & 0xff];                                                                                \
        o3 ^= t[k][(x >> 8) & 0xff];                                                                         \
        x >>= 16;                                                                                            \
        GOST12_KEEP_WORD(x);                                                                                 \
        o4 ^= t[k][x & 0xff];                                                                                \
        o5 ^= t[k][(x >> 8) & 0xff];                                                                         \
        x >>= 16;                                                                                            \
        GOST12_KEEP_WORD(x);                                                                                 \
        o6 ^= t[k][x & 0xff];                                                                                \
        o7 ^= t[k][x >> 8];                                                                                  \
    } while (0)

// GCC schedules the compression best with every LPS inlined; Clang spills heavily then
// and does better with a call per LPS.
#if defined(__clang__)
#define GOST12_LPS_INLINE __attribute__((noinline))
#elif defined(__GNUC__)
#define GOST12_LPS_INLINE __attribute__((always_inline)) inline
#else
#define GOST12_LPS_INLINE inline
#endif

// out = LPS(a xor b); out may be a or b.
GOST12_LPS_INLINE void lps_xor(std::uint64_t out[8], const std::uint64_t a[8], const std::uint64_t b[8])
{
    const auto &t = lps_table.t;
    std::uint64_t o0 = 0, o1 = 0, o2 = 0, o3 = 0, o4 = 0, o5 = 0, o6 = 0, o7 = 0;
    GOST12_LPS_INPUT(0);
    GOST12_LPS_INPUT(1);
    GOST12_LPS_INPUT(2);
    GOST12_LPS_INPUT(3);
    GOST12_LPS_INPUT(4);
    GOST12_LPS_INPUT(5);
    GOST12_LPS_INPUT(6);
    GOST12_LPS_INPUT(7);
    out[0] = o0;
    out[1] = o1;
    out[2] = o2;
    out[3] = o3;
    out[4] = o4;
    out[5] = o5;
    out[6] = o6;
    out[7] = o7;
}

#undef GOST12_LPS_INPUT
#undef GOST12_KEEP_WORD

// h = E(K1, m) xor h xor m with K1 = LPS(h xor n). Each round: state = LPS(state xor K_i),
// K_{i+1} = LPS(K_i xor C_i); after the twelfth round the state is xored with K13.
inline void compress_block(std::uint64_t h[8], const std::uint64_t n[8], const std::uint64_t m[8])
{
    std::uint64_t k[8], s[8];
    lps_xor(k, h, n);
    for (int r = 0; r < 12; ++r) {
        lps_xor(s, r == 0 ? m : s, k);
        lps_xor(k, k, round_constants.c[r]);
    }
    for (int i = 0; i < 8; ++i)
        h[i] ^= s[i] ^ k[i] ^ m[i];
}

void portable_compress(std::uint64_t h[8], const std::uint64_t n[8], const std::uint64_t m[8])
{
    compress_block(h, n, m);
}

void portable_blocks(std::uint64_t h[8], std::uint64_t n[8], std::uint64_t sigma[8],
    const unsigned char *data, std::size_t count)
{
    for (; count > 0; --count, data += 64) {
        std::uint64_t m[8];
        for (int i = 0; i < 8; ++i)
            m[i] = load_le64(data + 8 * i);
        compress_block(h, n, m);
        add_bits(n, 512);
        add512(sigma, m);
    }
}

} // namespace

const KernelOps portable_kernel = { portable_blocks, portable_compress };

} // namespace gost12::detail
