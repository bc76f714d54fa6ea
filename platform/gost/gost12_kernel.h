// What the hashing front end needs from a compression kernel, and the helpers kernels share.
// Internal to the library.
#ifndef GOST12_KERNEL_H
#define GOST12_KERNEL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gost12::detail
{

// Hashes `count` full 64-byte blocks at `data` (any alignment): for each block m,
// h = g_N(h, m), then N += 512 and sigma += m (mod 2^512).
using BlocksFn = void (*)(std::uint64_t h[8], std::uint64_t n[8], std::uint64_t sigma[8],
    const unsigned char *data, std::size_t count);
// h = g_N(h, m) alone; used for the padded last block and the two closing steps.
using CompressFn = void (*)(std::uint64_t h[8], const std::uint64_t n[8], const std::uint64_t m[8]);

struct KernelOps {
    BlocksFn blocks;
    CompressFn compress;
};

extern const KernelOps portable_kernel;

// The hand-scheduled x86-64 kernel in gost12_avx.S, built where the build system can
// assemble it (it then defines GOST12_AVX_KERNEL).
#if defined(GOST12_AVX_KERNEL) && defined(__x86_64__)
#define GOST12_HAVE_AVX_KERNEL 1
extern const KernelOps avx_kernel;
bool avx_supported();
#else
#define GOST12_HAVE_AVX_KERNEL 0
#endif

inline std::uint64_t load_le64(const unsigned char *p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void store_le64(unsigned char *p, std::uint64_t v)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, sizeof v);
}

// sum += m, mod 2^512, both as eight little-endian words.
inline void add512(std::uint64_t sum[8], const std::uint64_t m[8])
{
    std::uint64_t carry = 0;
    for (int i = 0; i < 8; ++i) {
        std::uint64_t s = sum[i] + m[i];
        std::uint64_t c = s < m[i];
        s += carry;
        c |= s < carry;
        sum[i] = s;
        carry = c;
    }
}

// n += bits, mod 2^512.
inline void add_bits(std::uint64_t n[8], std::uint64_t bits)
{
    n[0] += bits;
    if (n[0] >= bits)
        return;
    for (int i = 1; i < 8 && ++n[i] == 0; ++i) { }
}

} // namespace gost12::detail

#endif
