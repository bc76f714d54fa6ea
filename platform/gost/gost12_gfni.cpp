// The GFNI kernel: the whole 512-bit state in one AVX-512 register and LPS computed there,
// without the fused table. For x86-64 processors with AVX-512 (F, BW, VBMI) and GFNI.
//
// With the state's word k in lane k, Pi on all 64 bytes is two two-register byte permutes
// (the low and the high half of the S-box) and a blend by the top bit. The substituted
// register then holds, in lane k, byte k of every word of P's output (word w at byte w):
// tau is the byte transposition, so P costs nothing yet. In that layout l is a block matrix:
// output lane i = XOR over k of A(i, k) applied to every byte of lane k, where A(i, k) is
// the 8x8 bit matrix taking byte k of a word to its contribution to byte i of l of it. One
// GF(2) affine instruction applies one such matrix per lane, so eight of them, each on the
// lanes rotated by d and with lane i's matrix A(i, i + d), give l for all words at once.
// The result is the transposition of LPS's output. Rather than transposing it back on the
// chain from one LPS to the next, the key and the state stay transposed through the rounds
// (the round constants are transposed once, at build time) and each term's permute does
// the transposition together with its rotation. About 30 instructions per LPS where the
// table kernels need about 160: the bound is the latency of the key chain and the state
// chain, one LPS per round each, which overlap.
#include "gost12_constants.h"
#include "gost12_kernel.h"

#if GOST12_HAVE_GFNI_KERNEL

#include <immintrin.h>

#define GOST12_GFNI_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni")))

namespace gost12::detail
{
namespace
{

struct alignas(64) GfniConstants {
    // diagonal[d] lane i: A(i, (i + d) mod 8) as the affine instruction takes a matrix: byte
    // 7 - u holds, in bit t, whether input bit t reaches output bit u.
    std::uint64_t diagonal[8][8];
    // Output byte 8w + k is input byte 8k + w.
    std::uint8_t transpose[64];
    // The transposition, then the lanes rotated by d: output byte 8k + b is input byte
    // 8b + (k + d) mod 8.
    std::uint8_t transposed_rotation[8][64];
    // The round constants transposed.
    std::uint64_t transposed_constants[12][8];
};

constexpr std::uint64_t block_matrix(unsigned out_byte, unsigned in_byte)
{
    std::uint64_t matrix = 0;
    for (unsigned t = 0; t < 8; ++t) {
        const std::uint64_t image = linear_l(std::uint64_t(1) << (8 * in_byte + t));
        for (unsigned u = 0; u < 8; ++u)
            if ((image >> (8 * out_byte + u)) & 1)
                matrix |= std::uint64_t(1) << (8 * (7 - u) + t);
    }
    return matrix;
}

constexpr GfniConstants make_gfni_constants()
{
    GfniConstants c {};
    for (unsigned d = 0; d < 8; ++d)
        for (unsigned i = 0; i < 8; ++i)
            c.diagonal[d][i] = block_matrix(i, (i + d) % 8);
    for (unsigned w = 0; w < 8; ++w)
        for (unsigned k = 0; k < 8; ++k)
            c.transpose[8 * w + k] = std::uint8_t(8 * k + w);
    for (unsigned d = 0; d < 8; ++d)
        for (unsigned k = 0; k < 8; ++k)
            for (unsigned b = 0; b < 8; ++b)
                c.transposed_rotation[d][8 * k + b] = std::uint8_t(8 * b + (k + d) % 8);
    for (unsigned r = 0; r < 12; ++r)
        for (unsigned w = 0; w < 8; ++w)
            for (unsigned k = 0; k < 8; ++k)
                c.transposed_constants[r][w] |= ((round_constants.c[r][k] >> (8 * w)) & 0xff) << (8 * k);
    return c;
}

constexpr GfniConstants gfni_constants = make_gfni_constants();

// The constants in registers, loaded once per call of the kernel.
struct Registers {
    __m512i pi0, pi1, pi2, pi3;
    __m512i diagonal[8];
    __m512i transpose;
    __m512i transposed_rotation[8];
};

GOST12_GFNI_TARGET inline Registers load_registers()
{
    Registers r;
    r.pi0 = _mm512_loadu_si512(pi);
    r.pi1 = _mm512_loadu_si512(pi + 64);
    r.pi2 = _mm512_loadu_si512(pi + 128);
    r.pi3 = _mm512_loadu_si512(pi + 192);
    for (int d = 0; d < 8; ++d)
        r.diagonal[d] = _mm512_load_si512(gfni_constants.diagonal[d]);
    r.transpose = _mm512_load_si512(gfni_constants.transpose);
    for (int d = 0; d < 8; ++d)
        r.transposed_rotation[d] = _mm512_load_si512(gfni_constants.transposed_rotation[d]);
    return r;
}

// The permutes are written in their zero-masked form with every lane kept: GCC 12 warns
// about the undefined merge source of the plain form.
GOST12_GFNI_TARGET inline __m512i transposed(__m512i x, const Registers &r)
{
    return _mm512_maskz_permutexvar_epi8(~__mmask64(0), r.transpose, x);
}

// Term d of l of the substituted state s: s transposed back and its lanes rotated by d, then
// lane i's matrix A(i, i + d).
template <int D> GOST12_GFNI_TARGET inline __m512i term(__m512i s, const Registers &r)
{
    return _mm512_gf2p8affine_epi64_epi8(
        _mm512_maskz_permutexvar_epi8(~__mmask64(0), r.transposed_rotation[D], s), r.diagonal[D], 0);
}

// The transposition of LPS(y), from the transposition x of y. Pi of x is the transposition of
// Pi of y, so that term d's permute first transposes it back, then rotates the lanes.
GOST12_GFNI_TARGET inline __m512i lps(__m512i x, const Registers &r)
{
    const __m512i low = _mm512_permutex2var_epi8(r.pi0, x, r.pi1);
    const __m512i high = _mm512_permutex2var_epi8(r.pi2, x, r.pi3);
    const __m512i s = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
    const __m512i t01 = _mm512_xor_si512(term<0>(s, r), term<1>(s, r));
    const __m512i t23 = _mm512_xor_si512(term<2>(s, r), term<3>(s, r));
    const __m512i t45 = _mm512_xor_si512(term<4>(s, r), term<5>(s, r));
    const __m512i t67 = _mm512_xor_si512(term<6>(s, r), term<7>(s, r));
    return _mm512_xor_si512(_mm512_xor_si512(t01, t23), _mm512_xor_si512(t45, t67));
}

// h ^ E(LPS(h ^ n), m) ^ m, as in the portable kernel, with the key and the state kept
// transposed from the first LPS to the last.
GOST12_GFNI_TARGET inline __m512i compress(__m512i h, __m512i n, __m512i m, const Registers &r)
{
    __m512i k = lps(transposed(_mm512_xor_si512(h, n), r), r);
    __m512i s = transposed(m, r);
    for (int round = 0; round < 12; ++round) {
        s = lps(_mm512_xor_si512(s, k), r);
        k = lps(_mm512_xor_si512(k, _mm512_load_si512(gfni_constants.transposed_constants[round])), r);
    }
    return _mm512_ternarylogic_epi64(h, transposed(_mm512_xor_si512(s, k), r), m, 0x96);
}

GOST12_GFNI_TARGET void gfni_blocks(std::uint64_t h[8], std::uint64_t n[8], std::uint64_t sigma[8],
    const unsigned char *data, std::size_t count)
{
    if (count == 0)
        return;
    const Registers r = load_registers();
    __m512i state = _mm512_loadu_si512(h);
    for (; count > 0; --count, data += 64) {
        const __m512i block = _mm512_loadu_si512(data);
        state = compress(state, _mm512_loadu_si512(n), block, r);
        std::uint64_t m[8];
        _mm512_storeu_si512(m, block);
        add_bits(n, 512);
        add512(sigma, m);
    }
    _mm512_storeu_si512(h, state);
}

GOST12_GFNI_TARGET void gfni_compress(std::uint64_t h[8], const std::uint64_t n[8], const std::uint64_t m[8])
{
    const Registers r = load_registers();
    _mm512_storeu_si512(h, compress(_mm512_loadu_si512(h), _mm512_loadu_si512(n), _mm512_loadu_si512(m), r));
}

} // namespace

const KernelOps gfni_kernel = { gfni_blocks, gfni_compress };

// The builtin also checks that the system saves the AVX-512 registers.
bool gfni_supported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni");
}

} // namespace gost12::detail

#endif
