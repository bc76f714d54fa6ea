// Starts several threads that hash at once, as the first hashers of the process, and prints
// for each the kernel then active and the digest of the probe message: "NAME HEX" per line.
// Run by tst_gost12_hash with GOST12_KERNEL set or not.
#include "kernelprobe.h"

#include <gost12_kernels.hpp>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

int main()
{
    const QByteArray message = kernelProbeMessage();
    std::vector<std::string> lines(kernelProbeThreads);
    std::atomic<int> waiting { kernelProbeThreads };
    std::vector<std::thread> threads;
    for (int t = 0; t < kernelProbeThreads; ++t)
        threads.emplace_back([&, t] {
            // All start together, so that the first use is a concurrent one.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) { }
            gost12::Hasher hasher;
            hasher.update(message.constData(), std::size_t(message.size()));
            unsigned char digest[gost12::digest_size];
            hasher.final(digest);
            std::string line = gost12::kernel_name(gost12::active_kernel());
            line += ' ';
            for (unsigned char b : digest) {
                char two[3];
                std::snprintf(two, sizeof two, "%02x", b);
                line += two;
            }
            lines[std::size_t(t)] = line;
        });
    for (std::thread &t : threads)
        t.join();
    for (const std::string &line : lines)
        std::printf("%s\n", line.c_str());
    return 0;
}
