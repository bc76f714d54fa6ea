// How to run: cmake --build BUILD --target gost_uarch && taskset -c 2 BUILD/bench/gost/gost_uarch
//
// Measures, on this processor, the throughputs the hashing kernels are bound by (x86-64 only):
// byte extractions, shifts, table loads into general and vector registers, loads that cross a
// cache line, the cost of moving a word between vector and general registers, and a gather.
// Then puts them together with the per-LPS operation counts of the kernels' loops (see the
// head comments of platform/gost/gost12_avx.S and gost12_avx_split.S) into the cycles each
// resource needs per LPS step; the largest is the bound. Compare with the core cycles per
// byte of gost_bench: one block is 25 LPS steps, so cycles per LPS = cycles per byte * 64 / 25.
#include <algorithm>
#include <chrono>
#include <cstdio>

#if defined(__x86_64__) && defined(__ELF__)

extern "C" {
long probe_add_chain(long iterations, const void *table);
long probe_movzbl(long iterations, const void *table);
long probe_shift(long iterations, const void *table);
long probe_load_gpr(long iterations, const void *table);
long probe_load_vector(long iterations, const void *table);
long probe_load_vector_split(long iterations, const void *table);
long probe_load_mixed(long iterations, const void *table);
long probe_movzbl_transfer(long iterations, const void *table);
long probe_movzbl_transfer_back(long iterations, const void *table);
long probe_gather(long iterations, const void *table);
}

namespace
{

using Probe = long (*)(long, const void *);

constexpr long iterations = 20000;
constexpr int bodiesPerIteration = 64;
constexpr int repeats = 9;

// Seconds per body, least of the repeats.
double secondsPerBody(Probe probe, const void *table)
{
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        probe(iterations, table);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best / double(iterations * bodiesPerIteration);
}

} // namespace

int main()
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) {
        std::printf("gost_uarch: the probes need AVX2, which this processor lacks\n");
        return 0;
    }
    alignas(64) static unsigned long long table[3072];
    for (std::size_t i = 0; i < sizeof table / sizeof table[0]; ++i)
        table[i] = i * 0x9e3779b97f4a7c15ULL;

    // Four dependent additions per body: four cycles.
    const double hertz = 4.0 / secondsPerBody(probe_add_chain, table);
    const auto cycles = [&](Probe probe) { return secondsPerBody(probe, table) * hertz; };

    const double movzbl = 8 / cycles(probe_movzbl);
    const double shift = 6 / cycles(probe_shift);
    const double loadGpr = 8 / cycles(probe_load_gpr);
    const double loadVector = 8 / cycles(probe_load_vector);
    const double loadVectorSplit = 8 / cycles(probe_load_vector_split);
    const double loadMixed = 8 / cycles(probe_load_mixed);
    const double transfer = cycles(probe_movzbl_transfer) - 8 / movzbl;
    const double transferBack = cycles(probe_movzbl_transfer_back) - 8 / movzbl;
    const double gather = cycles(probe_gather);

    std::printf("gost_uarch: core clock %.2f GHz (a chain of dependent additions)\n\n", hertz / 1e9);
    std::printf("%-58s %6.2f per cycle\n", "movzbl r32, r8 (low or second byte)", movzbl);
    std::printf("%-58s %6.2f per cycle\n", "shr $16, r64", shift);
    std::printf("%-58s %6.2f per cycle\n", "xor m64, r64 (table load into a general register)", loadGpr);
    std::printf("%-58s %6.2f per cycle\n", "vpxor m128, xmm (table load into a vector register)", loadVector);
    std::printf("%-58s %6.2f per cycle\n", "vpxor m128, xmm crossing a cache line", loadVectorSplit);
    std::printf("%-58s %6.2f per cycle\n", "half and half of the two loads", loadMixed);
    std::printf("%-58s %6.2f cycles\n", "vmovq xmm -> r64 among byte extractions, extra", transfer);
    std::printf("%-58s %6.2f cycles\n", "vmovq r64 -> xmm among byte extractions, extra", transferBack);
    std::printf("%-58s %6.2f cycles\n", "vpgatherqq ymm, 4 table entries", gather);

    // Per LPS step, from the kernels' loops: the integer work is byte extractions (64), shifts
    // (24), xors into general registers and, on average, 4 xors with the round constant;
    // integer work issues at the byte-extraction rate. Loads: 64 from the table, 4 of the
    // round constant on average, and in the split kernel 40 of the 64 into vector registers,
    // one in eight of them crossing a line.
    struct Model {
        const char *name;
        int gprXors, vectorLoads, transfersOut, transfersIn;
    };
    const Model models[] = { { "avx", 64, 0, 8, 8 }, { "avx-split", 24, 40, 5, 0 } };
    std::printf("\ncycles per LPS step each resource needs (the largest bounds the kernel):\n");
    std::printf("%-10s %14s %14s %14s %14s\n", "", "integer ops", "vector->gpr", "all loads", "vector loads");
    for (const Model &m : models) {
        const double integer = (64 + 24 + m.gprXors + 4) / movzbl + m.transfersIn * transferBack;
        const double moves = m.transfersOut * transfer;
        const double splitLoads = m.vectorLoads / 8.0;
        const double loads = (64 + 4 + splitLoads) / loadMixed;
        const double vector = (m.vectorLoads - splitLoads) / loadVector + splitLoads / loadVectorSplit;
        std::printf("%-10s %14.1f %14.1f %14.1f %14.1f   integer+moves %.1f\n", m.name, integer, moves, loads,
            vector, integer + moves);
    }
    return 0;
}

#else

int main()
{
    std::printf("gost_uarch: only for x86-64\n");
    return 0;
}

#endif
