// The AVX kernels (gost12_avx.S, gost12_avx_split.S) behind the kernel interface, and the
// check that the processor and the system can run them.
#include "gost12_constants.h"
#include "gost12_kernel.h"

#if GOST12_HAVE_AVX_KERNEL

// What the assembly reads its constants from; the layout is part of its interface.
struct gost12_avx_tables {
    const std::uint64_t *lps;
    const std::uint64_t *round_constants;
};

extern "C" {
__attribute__((visibility("hidden"))) void gost12_avx_blocks(std::uint64_t h[8], std::uint64_t n[8],
    std::uint64_t sigma[8], const unsigned char *data, std::size_t count, const gost12_avx_tables *tables);
__attribute__((visibility("hidden"))) void gost12_avx_compress(
    std::uint64_t h[8], const std::uint64_t n[8], const std::uint64_t m[8], const gost12_avx_tables *tables);
__attribute__((visibility("hidden"))) void gost12_avx_split_blocks(std::uint64_t h[8], std::uint64_t n[8],
    std::uint64_t sigma[8], const unsigned char *data, std::size_t count, const gost12_avx_tables *tables);
__attribute__((visibility("hidden"))) void gost12_avx_split_compress(
    std::uint64_t h[8], const std::uint64_t n[8], const std::uint64_t m[8], const gost12_avx_tables *tables);
}

namespace gost12::detail
{
namespace
{

// The split kernel reads entries 16 bytes at a time, the last one too: LpsTable::after.
const gost12_avx_tables avx_tables = { &lps_table.t[0][0], &round_constants.c[0][0] };

void avx_blocks(std::uint64_t h[8], std::uint64_t n[8], std::uint64_t sigma[8], const unsigned char *data,
    std::size_t count)
{
    gost12_avx_blocks(h, n, sigma, data, count, &avx_tables);
}

void avx_compress(std::uint64_t h[8], const std::uint64_t n[8], const std::uint64_t m[8])
{
    gost12_avx_compress(h, n, m, &avx_tables);
}

void avx_split_blocks(std::uint64_t h[8], std::uint64_t n[8], std::uint64_t sigma[8],
    const unsigned char *data, std::size_t count)
{
    gost12_avx_split_blocks(h, n, sigma, data, count, &avx_tables);
}

void avx_split_compress(std::uint64_t h[8], const std::uint64_t n[8], const std::uint64_t m[8])
{
    gost12_avx_split_compress(h, n, m, &avx_tables);
}

} // namespace

const KernelOps avx_kernel = { avx_blocks, avx_compress };
const KernelOps avx_split_kernel = { avx_split_blocks, avx_split_compress };

// AVX in the processor, and the system saving the vector registers across task switches;
// the builtin checks both.
bool avx_supported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

} // namespace gost12::detail

#endif
