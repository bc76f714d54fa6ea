// How to run: cmake --build BUILD --target gost_bench && taskset -c 2 BUILD/bench/gost/gost_bench
//             [--size MiB (256)] [--runs N (5)] [--file PATH (a temporary file in $TMPDIR or /tmp)]
//
// Hashes one in-memory buffer with every libgost kernel and with libgcrypt's Stribog-256,
// and one file from the page cache through gost12_hash_file with a 32768-byte buffer (the
// default kernel). Prints MB/s, cycles per byte and the ratio of our speed to libgcrypt's,
// best of N runs, the contenders taking turns within each run.
#include <gost12.h>
#include <gost12.hpp>

#include <gcrypt.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/perf_event.h>
#include <random>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define GOST_BENCH_HAVE_RDTSC 1
#endif

namespace
{

std::uint64_t referenceCycles()
{
#ifdef GOST_BENCH_HAVE_RDTSC
    return __rdtsc();
#else
    return 0;
#endif
}

// The processor's own cycle counter, where the kernel and the hypervisor offer one.
class CoreCycles
{
public:
    CoreCycles()
    {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_CPU_CYCLES;
        attr.exclude_hv = 1;
        fd_ = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~CoreCycles()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool available() const { return fd_ >= 0; }
    std::uint64_t now() const
    {
        std::uint64_t count = 0;
        if (fd_ < 0 || read(fd_, &count, sizeof count) != ssize_t(sizeof count))
            return 0;
        return count;
    }

private:
    int fd_ = -1;
};

struct Sample {
    double seconds = 1e300;
    double refCycles = 0;
    double coreCycles = 0;
};

// Best of `runs` timings of work().
Sample measure(int runs, const CoreCycles &core, const std::function<void()> &work)
{
    Sample best;
    for (int i = 0; i < runs; ++i) {
        const std::uint64_t c0 = core.now();
        const std::uint64_t r0 = referenceCycles();
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const auto t1 = std::chrono::steady_clock::now();
        const std::uint64_t r1 = referenceCycles();
        const std::uint64_t c1 = core.now();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        if (seconds < best.seconds)
            best = { seconds, double(r1 - r0), double(c1 - c0) };
    }
    return best;
}

std::string hex(const unsigned char *digest)
{
    std::string s;
    char two[3];
    for (std::size_t i = 0; i < gost12::digest_size; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        s += two;
    }
    return s;
}

void printRow(
    const std::string &name, const Sample &s, std::size_t bytes, const CoreCycles &core, double ratio)
{
    std::printf("%-34s %9.1f", name.c_str(), double(bytes) / s.seconds / 1e6);
#ifdef GOST_BENCH_HAVE_RDTSC
    std::printf(" %14.2f", s.refCycles / double(bytes));
#else
    std::printf(" %14s", "n/a");
#endif
    if (core.available())
        std::printf(" %15.2f", s.coreCycles / double(bytes));
    else
        std::printf(" %15s", "n/a");
    if (ratio > 0)
        std::printf(" %15.2f", ratio);
    std::printf("\n");
}

bool writeFile(const std::string &path, const std::vector<unsigned char> &data)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    std::size_t at = 0;
    while (at < data.size()) {
        const ssize_t n = write(fd, data.data() + at, data.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        at += std::size_t(n);
    }
    return close(fd) == 0 && at == data.size();
}

int usage(const char *program)
{
    std::fprintf(stderr, "usage: %s [--size MiB] [--runs N] [--file PATH]\n", program);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::size_t mebibytes = 256;
    int runs = 5;
    std::string filePath;
    bool ownFile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--size" && i + 1 < argc)
            mebibytes = std::size_t(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (arg == "--file" && i + 1 < argc)
            filePath = argv[++i];
        else
            return usage(argv[0]);
    }
    if (mebibytes == 0 || runs <= 0)
        return usage(argv[0]);

    if (!gcry_check_version(nullptr)) {
        std::fprintf(stderr, "libgcrypt failed to initialise\n");
        return 1;
    }
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);

    const std::size_t size = mebibytes << 20;
    std::vector<unsigned char> data(size);
    std::mt19937_64 rng(34112012);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t r = rng();
        std::memcpy(data.data() + i, &r, 8);
    }

    // The file, written from the same buffer and read once so that it sits in the page cache.
    if (filePath.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        filePath = std::string(tmp && *tmp ? tmp : "/tmp") + "/gost_bench." + std::to_string(getpid());
        ownFile = true;
        if (!writeFile(filePath, data)) {
            std::fprintf(stderr, "cannot write %s: %s\n", filePath.c_str(), std::strerror(errno));
            return 1;
        }
    }
    const int fd = open(filePath.c_str(), O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", filePath.c_str(), std::strerror(errno));
        if (ownFile)
            unlink(filePath.c_str());
        return 1;
    }
    const off_t fileSize = lseek(fd, 0, SEEK_END);
    unsigned char fileDigest[GOST12_DIGEST_SIZE];
    bool fileFailed = false;
    auto hashFile = [&] {
        lseek(fd, 0, SEEK_SET);
        if (gost12_hash_file(fd, 32768, fileDigest) != 0)
            fileFailed = true;
    };
    hashFile();

    CoreCycles core;
    const std::vector<gost12::Kernel> kernels = gost12::available_kernels();
    const gost12::Kernel defaultKernel = gost12::active_kernel();

    std::vector<Sample> ours(kernels.size());
    std::vector<std::string> ourDigests(kernels.size());
    Sample theirs;
    Sample fileSample;
    unsigned char theirDigest[32];
    // Alternate between the contenders so that a slow spell of the machine hits all alike.
    for (int run = 0; run < runs; ++run) {
        for (std::size_t k = 0; k < kernels.size(); ++k) {
            gost12::set_kernel(kernels[k]);
            unsigned char digest[gost12::digest_size];
            const Sample s = measure(1, core, [&] { gost12::hash(data.data(), size, digest); });
            if (s.seconds < ours[k].seconds)
                ours[k] = s;
            ourDigests[k] = hex(digest);
        }
        gost12::reset_kernel();
        const Sample s = measure(
            1, core, [&] { gcry_md_hash_buffer(GCRY_MD_STRIBOG256, theirDigest, data.data(), size); });
        if (s.seconds < theirs.seconds)
            theirs = s;
        const Sample f = measure(1, core, hashFile);
        if (f.seconds < fileSample.seconds)
            fileSample = f;
    }
    close(fd);
    if (ownFile)
        unlink(filePath.c_str());
    if (fileFailed) {
        std::fprintf(stderr, "gost12_hash_file failed on %s\n", filePath.c_str());
        return 1;
    }

    const double theirSpeed = double(size) / theirs.seconds;
    std::printf("gost_bench: %zu MiB in memory, best of %d runs, one thread\n", mebibytes, runs);
#ifdef GOST_BENCH_HAVE_RDTSC
    std::printf(
        "ref cycles: rdtsc, which counts at the constant TSC rate (%.2f GHz here), not the core clock\n",
        theirs.refCycles / theirs.seconds / 1e9);
#endif
    std::printf("core cycles: %s\n\n",
        core.available() ? "perf cycle counter" : "n/a (no hardware cycle counter on this machine)");
    std::printf("%-34s %9s %14s %15s %15s\n", "", "MB/s", "ref cycles/B", "core cycles/B", "ours/libgcrypt");
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        std::string name = std::string("libgost ") + gost12::kernel_name(kernels[k]);
        if (kernels[k] == defaultKernel)
            name += " (default)";
        printRow(name, ours[k], size, core, double(size) / ours[k].seconds / theirSpeed);
    }
    printRow("libgcrypt Stribog-256", theirs, size, core, 1.0);
    printRow("gost12_hash_file, page cache", fileSample, std::size_t(fileSize), core,
        double(fileSize) / fileSample.seconds / theirSpeed);
    std::printf(
        "\n(the file: %s, %lld bytes, bufsize 32768)\n", filePath.c_str(), static_cast<long long>(fileSize));

    const std::string expected = hex(theirDigest);
    bool agree = !ownFile || hex(fileDigest) == expected;
    for (const std::string &d : ourDigests)
        agree = agree && d == expected;
    std::printf("digests %s: %s\n", agree ? "agree" : "DIFFER", expected.c_str());
    return agree ? 0 : 1;
}
