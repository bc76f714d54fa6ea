// The default kernel, chosen once per process: by GOST12_KERNEL, or by timing every kernel
// the processor can run on a small buffer and keeping the fastest.
#include "gost12_kernel.h"

#include <chrono>
#include <cstdlib>

namespace gost12::detail
{
namespace
{

// Each kernel hashes 8 blocks once per round, and its least time over 25 rounds counts: on a
// loaded machine, fewer rounds or fewer and longer samples picked a slower kernel more often
// (the figures are in the README's Benchmarks). What the kernels are worth relative to each
// other also changes with what else runs on the core, so no choice this quick is right every
// time; gost_bench says when it was not.
constexpr std::size_t timing_blocks = 8;
constexpr int timing_rounds = 25;

double seconds_for(const KernelEntry &kernel, const unsigned char *data)
{
    std::uint64_t h[8] = {}, n[8] = {}, sigma[8] = {};
    const auto start = std::chrono::steady_clock::now();
    kernel.ops->blocks(h, n, sigma, data, timing_blocks);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count();
}

const KernelEntry &choose()
{
    // A kernel the processor cannot run is never taken, even when named.
    const char *forced = std::getenv("GOST12_KERNEL");
    if (forced && *forced) {
        const KernelEntry *k = find_kernel(forced);
        if (k && k->supported())
            return *k;
    }

    bool runs[kernel_count];
    std::size_t running = 0;
    for (std::size_t i = 0; i < kernel_count; ++i) {
        runs[i] = kernel_table[i].supported();
        if (runs[i])
            ++running;
    }
    // The portable kernel runs everywhere and is the fallback.
    if (running == 1)
        return kernel_table[0];
    alignas(64) unsigned char data[timing_blocks * 64];
    for (std::size_t i = 0; i < sizeof data; ++i)
        data[i] = static_cast<unsigned char>(i * 131 + 7);

    // One untimed pass each brings the tables and the code into the caches. Then round by
    // round, each starting with another kernel, so that a slow spell of the machine hits every
    // kernel alike.
    double best[kernel_count];
    for (std::size_t i = 0; i < kernel_count; ++i) {
        best[i] = 1e300;
        if (runs[i])
            seconds_for(kernel_table[i], data);
    }
    for (int round = 0; round < timing_rounds; ++round)
        for (std::size_t j = 0; j < kernel_count; ++j) {
            const std::size_t i = (j + std::size_t(round)) % kernel_count;
            if (runs[i]) {
                const double s = seconds_for(kernel_table[i], data);
                if (s < best[i])
                    best[i] = s;
            }
        }
    return kernel_table[fastest_kernel(best, runs, kernel_count)];
}

} // namespace

const KernelEntry &chosen_kernel()
{
    // Initialised once; threads arriving meanwhile wait for the choice.
    static const KernelEntry &choice = choose();
    return choice;
}

} // namespace gost12::detail
