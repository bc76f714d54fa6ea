// How to run: cmake --build BUILD --target gost_bench && taskset -c 2 BUILD/bench/gost/gost_bench
//             [--size MiB (256)] [--runs N (5)] [--file PATH (a temporary file in $TMPDIR or /tmp)]
//
// Hashes one in-memory buffer with every libgost kernel the processor runs and with
// libgcrypt's Stribog-256, and one file from the page cache through gost12_hash_file with a
// 32768-byte buffer (the default kernel) and with the gost12sum program (Debian's gostsum,
// if installed; a child process on the same core). The contenders take turns within each of
// N runs. Prints, per contender, MB/s (best run, and the range over the runs), cycles per
// byte, and the ratio of its speed to libgcrypt's: best against best, and the range of the
// ratios within one run. Also which kernel the library chose at its first use, how long the
// choice took, whether the chosen kernel was the fastest here, and its ratio to the faster
// of libgcrypt and gost12sum.
#include <gost12.h>
#include <gost12_kernels.hpp>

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
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// Where the processor offers no cycle counter: the core clock from a chain of dependent
// additions, one per cycle, over about a millisecond.
double estimatedCoreHertz()
{
#if defined(__x86_64__)
    const long iterations = 1000000;
    std::uint64_t x = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i)
        __asm__ volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0" : "+r"(x));
    const auto t1 = std::chrono::steady_clock::now();
    return 4.0 * double(iterations) / std::chrono::duration<double>(t1 - t0).count();
#else
    return 0;
#endif
}

struct Sample {
    double seconds = 1e300;
    double refCycles = 0;
    double coreCycles = 0;
};

// One timing of work(); without a cycle counter the core cycles come from the clock estimate.
Sample measure(const CoreCycles &core, double coreHertz, const std::function<void()> &work)
{
    const std::uint64_t c0 = core.now();
    const std::uint64_t r0 = referenceCycles();
    const auto t0 = std::chrono::steady_clock::now();
    work();
    const auto t1 = std::chrono::steady_clock::now();
    const std::uint64_t r1 = referenceCycles();
    const std::uint64_t c1 = core.now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    return { seconds, double(r1 - r0), core.available() ? double(c1 - c0) : seconds * coreHertz };
}

// All runs of one contender: the best, and each run's time for the ranges.
struct Series {
    Sample best;
    std::vector<double> seconds;

    void add(const Sample &s)
    {
        if (s.seconds < best.seconds)
            best = s;
        seconds.push_back(s.seconds);
    }
    double slowest() const { return *std::max_element(seconds.begin(), seconds.end()); }
};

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

void printRow(const std::string &name, const Series &series, std::size_t bytes, bool haveCoreCycles,
    const Series *reference)
{
    const double mb = double(bytes) / 1e6;
    std::printf("%-34s %8.1f %15s", name.c_str(), mb / series.best.seconds,
        (std::to_string(int(mb / series.slowest())) + "-" + std::to_string(int(mb / series.best.seconds)))
            .c_str());
#ifdef GOST_BENCH_HAVE_RDTSC
    std::printf(" %8.2f", series.best.refCycles / double(bytes));
#else
    std::printf(" %8s", "n/a");
#endif
    if (haveCoreCycles)
        std::printf(" %9.2f", series.best.coreCycles / double(bytes));
    else
        std::printf(" %9s", "n/a");
    if (reference) {
        // Ratios of speeds: best against best, and within each run.
        double low = 1e300, high = 0;
        for (std::size_t i = 0; i < series.seconds.size(); ++i) {
            const double r = reference->seconds[i] / series.seconds[i];
            low = std::min(low, r);
            high = std::max(high, r);
        }
        std::printf(" %8.2f %5.2f-%.2f", reference->best.seconds / series.best.seconds, low, high);
    }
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

// gost12sum's digest of path (its first word of output), or empty when it cannot be run.
std::string gost12sumDigest(const std::string &path)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "gost12sum";
    std::vector<char> file(path.begin(), path.end());
    file.push_back('\0');
    char *args[] = { program, file.data(), nullptr };
    pid_t pid;
    const bool spawned = posix_spawnp(&pid, program, &actions, nullptr, args, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buf, std::size_t(n));
    close(out[0]);
    int status = 0;
    if (!spawned || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return text.substr(0, text.find_first_of(" \n"));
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

    // The first use of the library in the process: the kernel choice.
    const auto choiceStart = std::chrono::steady_clock::now();
    const gost12::Kernel chosen = gost12::active_kernel();
    const double choiceSeconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - choiceStart).count();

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
    // Its first pass also tells whether the program is there at all.
    std::string peerDigest = gost12sumDigest(filePath);
    const bool havePeer = !peerDigest.empty();

    CoreCycles core;
    const double coreHertz = core.available() ? 0 : estimatedCoreHertz();
    const bool haveCoreCycles = core.available() || coreHertz > 0;
    const std::vector<gost12::Kernel> kernels = gost12::available_kernels();

    std::vector<Series> ours(kernels.size());
    std::vector<std::string> ourDigests(kernels.size());
    Series theirs;
    Series fileSeries;
    Series peerSeries;
    unsigned char theirDigest[32];
    // Alternate between the contenders so that a slow spell of the machine hits all alike.
    for (int run = 0; run < runs; ++run) {
        for (std::size_t k = 0; k < kernels.size(); ++k) {
            gost12::set_kernel(kernels[k]);
            unsigned char digest[gost12::digest_size];
            ours[k].add(measure(core, coreHertz, [&] { gost12::hash(data.data(), size, digest); }));
            ourDigests[k] = hex(digest);
        }
        gost12::reset_kernel();
        theirs.add(measure(core, coreHertz,
            [&] { gcry_md_hash_buffer(GCRY_MD_STRIBOG256, theirDigest, data.data(), size); }));
        fileSeries.add(measure(core, coreHertz, hashFile));
        if (havePeer)
            peerSeries.add(measure(core, coreHertz, [&] {
                const std::string d = gost12sumDigest(filePath);
                if (d != peerDigest)
                    peerDigest = "(changed between runs: " + d + ")";
            }));
    }
    close(fd);
    if (ownFile)
        unlink(filePath.c_str());
    if (fileFailed) {
        std::fprintf(stderr, "gost12_hash_file failed on %s\n", filePath.c_str());
        return 1;
    }

    std::printf("gost_bench: %zu MiB in memory, %d runs, one thread\n", mebibytes, runs);
#ifdef GOST_BENCH_HAVE_RDTSC
    std::printf(
        "ref cycles: rdtsc, which counts at the constant TSC rate (%.2f GHz here), not the core clock\n",
        theirs.best.refCycles / theirs.best.seconds / 1e9);
#endif
    if (core.available())
        std::printf("core cycles: perf cycle counter\n");
    else if (coreHertz > 0)
        std::printf(
            "core cycles: no hardware cycle counter here; estimated from a chain of dependent additions "
            "at %.2f GHz\n",
            coreHertz / 1e9);
    else
        std::printf("core cycles: n/a (no hardware cycle counter on this machine)\n");
    const char *forced = std::getenv("GOST12_KERNEL");
    const std::string how
        = forced && *forced ? std::string("GOST12_KERNEL=") + forced : "timed, GOST12_KERNEL not set";
    std::printf("kernel chosen at first use: %s, in %.3f ms (%s)\n\n", gost12::kernel_name(chosen),
        choiceSeconds * 1e3, how.c_str());

    std::printf("%-34s %8s %15s %8s %9s %8s %10s\n", "", "MB/s", "MB/s range", "ref c/B", "core c/B", "ratio",
        "per run");
    std::size_t fastest = 0, chosenIndex = 0;
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        std::string name = std::string("libgost ") + gost12::kernel_name(kernels[k]);
        if (kernels[k] == chosen) {
            name += " (chosen)";
            chosenIndex = k;
        }
        printRow(name, ours[k], size, haveCoreCycles, &theirs);
        if (ours[k].best.seconds < ours[fastest].best.seconds)
            fastest = k;
    }
    printRow("libgcrypt Stribog-256", theirs, size, haveCoreCycles, nullptr);
    printRow("gost12_hash_file, page cache", fileSeries, std::size_t(fileSize), haveCoreCycles, &theirs);
    if (havePeer)
        printRow("gost12sum program, page cache", peerSeries, std::size_t(fileSize), haveCoreCycles, &theirs);
    else
        std::printf("gost12sum program: not run (not installed: Debian package gostsum)\n");
    std::printf("\n(ratio: our speed over libgcrypt's, best run against best run; per run: the range of that "
                "ratio within each run)\n");
    std::printf(
        "(the file: %s, %lld bytes, bufsize 32768)\n", filePath.c_str(), static_cast<long long>(fileSize));
    if (fastest == chosenIndex)
        std::printf("the chosen kernel was the fastest here\n");
    else
        std::printf("the chosen kernel was NOT the fastest here: %s was, by %.1f%%\n",
            gost12::kernel_name(kernels[fastest]),
            100.0 * (ours[chosenIndex].best.seconds / ours[fastest].best.seconds - 1));

    // The peer to beat: the faster of libgcrypt and the program, best run against best run,
    // and per run against that run's time of the same peer.
    const bool peerFaster
        = havePeer && peerSeries.best.seconds * double(size) < theirs.best.seconds * double(fileSize);
    const Series &peer = peerFaster ? peerSeries : theirs;
    const double peerBytes = double(peerFaster ? std::size_t(fileSize) : size);
    double low = 1e300, high = 0;
    for (std::size_t i = 0; i < peer.seconds.size(); ++i) {
        const double r = (double(size) / ours[chosenIndex].seconds[i]) / (peerBytes / peer.seconds[i]);
        low = std::min(low, r);
        high = std::max(high, r);
    }
    std::printf("chosen kernel over the fastest peer (%s): %.2f (per run %.2f-%.2f)\n",
        peerFaster ? "gost12sum" : "libgcrypt",
        (double(size) / ours[chosenIndex].best.seconds) / (peerBytes / peer.best.seconds), low, high);

    const std::string expected = hex(theirDigest);
    bool agree = !ownFile || hex(fileDigest) == expected;
    if (havePeer && ownFile)
        agree = agree && peerDigest == expected;
    for (const std::string &d : ourDigests)
        agree = agree && d == expected;
    std::printf("digests %s: %s\n", agree ? "agree" : "DIFFER", expected.c_str());
    return agree ? 0 : 1;
}
