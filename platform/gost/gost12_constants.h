// Constants of GOST R 34.11-2012 and the fused lookup table derived from them at compile time.
// Internal to the library: kernels include it, nothing outside does.
#ifndef GOST12_CONSTANTS_H
#define GOST12_CONSTANTS_H

#include <cstddef>
#include <cstdint>

namespace gost12::detail
{

// The S-box: substitution of one byte.
// clang-format off
inline constexpr std::uint8_t pi[256] = {
    252, 238, 221, 17, 207, 110, 49, 22, 251, 196, 250, 218, 35, 197, 4, 77,
    233, 119, 240, 219, 147, 46, 153, 186, 23, 54, 241, 187, 20, 205, 95, 193,
    249, 24, 101, 90, 226, 92, 239, 33, 129, 28, 60, 66, 139, 1, 142, 79,
    5, 132, 2, 174, 227, 106, 143, 160, 6, 11, 237, 152, 127, 212, 211, 31,
    235, 52, 44, 81, 234, 200, 72, 171, 242, 42, 104, 162, 253, 58, 206, 204,
    181, 112, 14, 86, 8, 12, 118, 18, 191, 114, 19, 71, 156, 183, 93, 135,
    21, 161, 150, 41, 16, 123, 154, 199, 243, 145, 120, 111, 157, 158, 178, 177,
    50, 117, 25, 61, 255, 53, 138, 126, 109, 84, 198, 128, 195, 189, 13, 87,
    223, 245, 36, 169, 62, 168, 67, 201, 215, 121, 214, 246, 124, 34, 185, 3,
    224, 15, 236, 222, 122, 148, 176, 188, 220, 232, 40, 80, 78, 51, 10, 74,
    167, 151, 96, 115, 30, 0, 98, 68, 26, 184, 56, 130, 100, 159, 38, 65,
    173, 69, 70, 146, 39, 94, 85, 47, 140, 163, 165, 125, 105, 213, 149, 59,
    7, 88, 179, 64, 134, 172, 29, 247, 48, 55, 107, 228, 136, 217, 231, 137,
    225, 27, 131, 73, 76, 63, 248, 254, 141, 83, 170, 144, 202, 216, 133, 97,
    32, 113, 103, 164, 45, 43, 9, 91, 203, 155, 37, 208, 190, 229, 108, 82,
    89, 166, 116, 210, 230, 244, 180, 192, 209, 102, 175, 194, 57, 75, 99, 182,
};
// clang-format on

// Rows of the matrix of the linear map l on 64-bit words; row 0 belongs to the most
// significant input bit.
// clang-format off
inline constexpr std::uint64_t a[64] = {
    0x8e20faa72ba0b470ULL, 0x47107ddd9b505a38ULL, 0xad08b0e0c3282d1cULL, 0xd8045870ef14980eULL,
    0x6c022c38f90a4c07ULL, 0x3601161cf205268dULL, 0x1b8e0b0e798c13c8ULL, 0x83478b07b2468764ULL,
    0xa011d380818e8f40ULL, 0x5086e740ce47c920ULL, 0x2843fd2067adea10ULL, 0x14aff010bdd87508ULL,
    0x0ad97808d06cb404ULL, 0x05e23c0468365a02ULL, 0x8c711e02341b2d01ULL, 0x46b60f011a83988eULL,
    0x90dab52a387ae76fULL, 0x486dd4151c3dfdb9ULL, 0x24b86a840e90f0d2ULL, 0x125c354207487869ULL,
    0x092e94218d243cbaULL, 0x8a174a9ec8121e5dULL, 0x4585254f64090fa0ULL, 0xaccc9ca9328a8950ULL,
    0x9d4df05d5f661451ULL, 0xc0a878a0a1330aa6ULL, 0x60543c50de970553ULL, 0x302a1e286fc58ca7ULL,
    0x18150f14b9ec46ddULL, 0x0c84890ad27623e0ULL, 0x0642ca05693b9f70ULL, 0x0321658cba93c138ULL,
    0x86275df09ce8aaa8ULL, 0x439da0784e745554ULL, 0xafc0503c273aa42aULL, 0xd960281e9d1d5215ULL,
    0xe230140fc0802984ULL, 0x71180a8960409a42ULL, 0xb60c05ca30204d21ULL, 0x5b068c651810a89eULL,
    0x456c34887a3805b9ULL, 0xac361a443d1c8cd2ULL, 0x561b0d22900e4669ULL, 0x2b838811480723baULL,
    0x9bcf4486248d9f5dULL, 0xc3e9224312c8c1a0ULL, 0xeffa11af0964ee50ULL, 0xf97d86d98a327728ULL,
    0xe4fa2054a80b329cULL, 0x727d102a548b194eULL, 0x39b008152acb8227ULL, 0x9258048415eb419dULL,
    0x492c024284fbaec0ULL, 0xaa16012142f35760ULL, 0x550b8e9e21f7a530ULL, 0xa48b474f9ef5dc18ULL,
    0x70a6a56e2440598eULL, 0x3853dc371220a247ULL, 0x1ca76e95091051adULL, 0x0edd37c48a08a6d8ULL,
    0x07e095624504536cULL, 0x8d70c431ac02a736ULL, 0xc83862965601dd1bULL, 0x641c314b2b8ee083ULL,
};
// clang-format on

// The byte permutation: output byte i is input byte tau(i), a transposition of the
// 8x8 byte matrix.
constexpr unsigned tau(unsigned i)
{
    return 8 * (i % 8) + i / 8;
}

constexpr std::uint64_t linear_l(std::uint64_t x)
{
    std::uint64_t r = 0;
    for (unsigned row = 0; row < 64; ++row)
        if ((x >> (63 - row)) & 1)
            r ^= a[row];
    return r;
}

// LPS (substitution, permutation, linear map) of a 512-bit value held as eight
// little-endian 64-bit words. Output word w, byte k is Pi of input byte tau(8w + k),
// which is byte w of input word k. Since l is linear over the XOR of those bytes,
//     out[w] = XOR over k of table[k][byte w of in[k]],  table[k][v] = l(Pi[v] << 8k).
// The table is followed by one spare entry, so that a 16-byte load of the last entry stays
// inside it (the split AVX kernel reads entries that way and uses the low half).
struct alignas(64) LpsTable {
    std::uint64_t t[8][256];
    std::uint64_t after[1];
};

constexpr bool tau_is_the_byte_transposition()
{
    for (unsigned w = 0; w < 8; ++w)
        for (unsigned k = 0; k < 8; ++k)
            if (tau(8 * w + k) != 8 * k + w)
                return false;
    return true;
}
static_assert(tau_is_the_byte_transposition(), "the table layout below assumes tau transposes bytes");

constexpr LpsTable make_lps_table()
{
    LpsTable table {};
    for (unsigned k = 0; k < 8; ++k)
        for (unsigned v = 0; v < 256; ++v)
            table.t[k][v] = linear_l(std::uint64_t(pi[v]) << (8 * k));
    return table;
}

inline constexpr LpsTable lps_table = make_lps_table();

// The iteration constants C1..C12 as the standard prints them, most significant byte first.
inline constexpr const char *round_constant_text[12] = {
    "b1085bda1ecadae9ebcb2f81c0657c1f2f6a76432e45d016714eb88d7585c4fc"
    "4b7ce09192676901a2422a08a460d31505767436cc744d23dd806559f2a64507",
    "6fa3b58aa99d2f1a4fe39d460f70b5d7f3feea720a232b9861d55e0f16b50131"
    "9ab5176b12d699585cb561c2db0aa7ca55dda21bd7cbcd56e679047021b19bb7",
    "f574dcac2bce2fc70a39fc286a3d843506f15e5f529c1f8bf2ea7514b1297b7b"
    "d3e20fe490359eb1c1c93a376062db09c2b6f443867adb31991e96f50aba0ab2",
    "ef1fdfb3e81566d2f948e1a05d71e4dd488e857e335c3c7d9d721cad685e353f"
    "a9d72c82ed03d675d8b71333935203be3453eaa193e837f1220cbebc84e3d12e",
    "4bea6bacad4747999a3f410c6ca923637f151c1f1686104a359e35d7800fffbd"
    "bfcd1747253af5a3dfff00b723271a167a56a27ea9ea63f5601758fd7c6cfe57",
    "ae4faeae1d3ad3d96fa4c33b7a3039c02d66c4f95142a46c187f9ab49af08ec6"
    "cffaa6b71c9ab7b40af21f66c2bec6b6bf71c57236904f35fa68407a46647d6e",
    "f4c70e16eeaac5ec51ac86febf240954399ec6c7e6bf87c9d3473e33197a93c9"
    "0992abc52d822c3706476983284a05043517454ca23c4af38886564d3a14d493",
    "9b1f5b424d93c9a703e7aa020c6e41414eb7f8719c36de1e89b4443b4ddbc49a"
    "f4892bcb929b069069d18d2bd1a5c42f36acc2355951a8d9a47f0dd4bf02e71e",
    "378f5a541631229b944c9ad8ec165fde3a7d3a1b258942243cd955b7e00d0984"
    "800a440bdbb2ceb17b2b8a9aa6079c540e38dc92cb1f2a607261445183235adb",
    "abbedea680056f52382ae548b2e4f3f38941e71cff8a78db1fffe18a1b336103"
    "9fe76702af69334b7a1e6c303b7652f43698fad1153bb6c374b4c7fb98459ced",
    "7bcd9ed0efc889fb3002c6cd635afe94d8fa6bbbebab07612001802114846679"
    "8a1d71efea48b9caefbacd1d7d476e98dea2594ac06fd85d6bcaa4cd81f32d1b",
    "378ee767f11631bad21380b00449b17acda43c32bcdf1d77f82012d430219f9b"
    "5d80ef9d1891cc86e71da4aa88e12852faf417d5d9b21b9948bc924af11bd720",
};

constexpr unsigned hex_digit(char c)
{
    return c >= '0' && c <= '9' ? unsigned(c - '0') : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10) : 0;
}

// Word j of a constant is the (j+1)-th group of 16 hex digits counted from the right.
constexpr std::uint64_t hex_word(const char *text, unsigned j)
{
    std::uint64_t r = 0;
    for (unsigned i = 0; i < 16; ++i)
        r = (r << 4) | hex_digit(text[128 - 16 * (j + 1) + i]);
    return r;
}

constexpr bool round_constant_text_is_hex()
{
    for (const char *text : round_constant_text) {
        for (unsigned i = 0; i < 128; ++i)
            if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f')))
                return false;
        if (text[128] != '\0')
            return false;
    }
    return true;
}
static_assert(round_constant_text_is_hex(), "each constant is 128 lowercase hex digits");

struct RoundConstants {
    std::uint64_t c[12][8];
};

constexpr RoundConstants make_round_constants()
{
    RoundConstants rc {};
    for (unsigned i = 0; i < 12; ++i)
        for (unsigned j = 0; j < 8; ++j)
            rc.c[i][j] = hex_word(round_constant_text[i], j);
    return rc;
}

inline constexpr RoundConstants round_constants = make_round_constants();

// Spot checks against the reference text: byte 0 of C1 in memory order is 0x07, byte 63 is 0xb1.
static_assert((round_constants.c[0][0] & 0xff) == 0x07 && (round_constants.c[0][7] >> 56) == 0xb1);

} // namespace gost12::detail

#endif
