// What the hashing front end needs from a compression kernel, and the helpers kernels share.
// Internal to the library.
#ifndef GOST12_KERNEL_H
#define GOST12_KERNEL_H

#include "gost12_kernels.hpp"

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

// The hand-scheduled x86-64 kernels in gost12_avx.S and gost12_avx_split.S, built where the
// build system can assemble them (it then defines GOST12_AVX_KERNEL). Both need AVX.
#if defined(GOST12_AVX_KERNEL) && defined(__x86_64__)
#define GOST12_HAVE_AVX_KERNEL 1
extern const KernelOps avx_kernel;
extern const KernelOps avx_split_kernel;
bool avx_supported();
#else
#define GOST12_HAVE_AVX_KERNEL 0
#endif

// The AVX-512 and GFNI kernel in gost12_gfni.cpp, built by GCC and Clang for x86-64.
#if defined(__x86_64__) && defined(__GNUC__)
#define GOST12_HAVE_GFNI_KERNEL 1
extern const KernelOps gfni_kernel;
bool gfni_supported();
#else
#define GOST12_HAVE_GFNI_KERNEL 0
#endif

// One kernel built into the library; whether the processor can run it, supported() says.
struct KernelEntry {
    Kernel id;
    const char *name;
    const KernelOps *ops;
    bool (*supported)();
};

inline bool always_supported()
{
    return true;
}

// Every kernel built in, the portable one first.
inline constexpr KernelEntry kernel_table[] = {
    { Kernel::Portable, "portable", &portable_kernel, always_supported },
#if GOST12_HAVE_AVX_KERNEL
    { Kernel::Avx, "avx", &avx_kernel, avx_supported },
    { Kernel::AvxSplit, "avx-split", &avx_split_kernel, avx_supported },
#endif
#if GOST12_HAVE_GFNI_KERNEL
    { Kernel::Gfni, "gfni", &gfni_kernel, gfni_supported },
#endif
};
inline constexpr std::size_t kernel_count = sizeof kernel_table / sizeof kernel_table[0];

// The entry of a kernel, or null when it is not built.
inline const KernelEntry *find_kernel(Kernel id)
{
    for (const KernelEntry &k : kernel_table)
        if (k.id == id)
            return &k;
    return nullptr;
}

inline const KernelEntry *find_kernel(const char *name)
{
    for (const KernelEntry &k : kernel_table)
        if (std::strcmp(k.name, name) == 0)
            return &k;
    return nullptr;
}

// Of count kernels timed at seconds[i], the index of the fastest among those that run
// (runs[i]); of equal times the first. Index 0, the portable kernel, always runs.
inline std::size_t fastest_kernel(const double seconds[], const bool runs[], std::size_t count)
{
    std::size_t choice = 0;
    for (std::size_t i = 1; i < count; ++i)
        if (runs[i] && seconds[i] < seconds[choice])
            choice = i;
    return choice;
}

// The kernel hashers use unless a test or benchmark selects another: the one GOST12_KERNEL
// names, if the processor can run it, else the fastest the processor runs, timed at the
// first call in the process (gost12_kernel_choice.cpp).
const KernelEntry &chosen_kernel();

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
