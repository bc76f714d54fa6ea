// Verification from a cold page cache against the speed of the disk. Prints
// figures; asserts nothing.
//
//   cmake --build build --target bench_coldcache
//   build/bench/coldcache/bench_coldcache [DIR [MIB]]
//   build/bench/coldcache/bench_coldcache --tree=SOURCE[:COUNT] [DIR]
//
// Writes a corpus of files of mixed sizes (MIB in all, default 2048) under DIR
// (default: a temporary directory), or with --tree copies the first COUNT
// regular files of the tree SOURCE (default 70000, in path order), then, each time after evicting the
// corpus's own files from the page cache (fsync, then posix_fadvise DONTNEED on
// every file: no system setting is touched, and nothing but these files leaves
// the cache):
//   - bare parallel read: one thread per processor reads the files (no hash),
//     alone and with the verification's read-ahead beside it;
//   - the verification (runVerification, one worker per processor) with the
//     read-ahead, and without it, twice each in both orders (best counts);
// and, with every file cached, the same verification warm. "Processor" is one
// this process may run on, as the command line counts its default workers, so
// under taskset the run is what a machine of that many processors does. It
// prints the times and the goal's ratio cold / max(warm, bare cold read) for
// both forms of the verification, the processor time of each pass (user and
// system), the floor that processor time sets for a cold check, and how much
// of the corpus each eviction really left out of the cache (mincore), which
// tells whether the figures are cold.

#include "engine/run/readahead.h"
#include "engine/run/worker.h"
#include "engine/rundata.h"
#include "engine/system/cpucount.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<QByteArray> makeCorpus(const QByteArray &dir, uint64_t totalBytes)
{
    mkdir(dir.constData(), 0755);
    std::vector<QByteArray> paths;
    std::mt19937_64 random(42);
    std::vector<char> block(1 << 20);
    for (char &c : block)
        c = char(random());
    uint64_t written = 0;
    for (int i = 0; written < totalBytes; ++i) {
        // Sizes as on a system: many small files, some large ones.
        const uint64_t pick = random() % 100;
        const uint64_t size = pick < 70 ? 1024 + random() % 32768
            : pick < 95                 ? 65536 + random() % (1 << 20)
                                        : (4u << 20) + random() % (28u << 20);
        const QByteArray sub = dir + "/d" + QByteArray::number(i % 64);
        mkdir(sub.constData(), 0755);
        const QByteArray path = sub + "/f" + QByteArray::number(i);
        const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            perror(path.constData());
            exit(1);
        }
        for (uint64_t left = size; left > 0;) {
            const size_t n = size_t(std::min<uint64_t>(left, block.size()));
            if (write(fd, block.data(), n) != ssize_t(n))
                break;
            left -= n;
        }
        close(fd);
        paths.push_back(path);
        written += size;
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Processor time of this process so far, all threads.
struct CpuTime {
    double user = 0, system = 0;
    double total() const { return user + system; }
    CpuTime operator-(const CpuTime &other) const { return { user - other.user, system - other.system }; }
};

CpuTime cpuSeconds()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return { seconds(usage.ru_utime), seconds(usage.ru_stime) };
}

// A copy of the first count regular files (in path order) under source, kept
// at their paths below dir: a real tree's mix of sizes and directories.
std::vector<QByteArray> copyTree(const QByteArray &source, size_t count, const QByteArray &dir)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator
             it(source.constData(), fs::directory_options::skip_permission_denied, error),
         end;
         it != end; it.increment(error)) {
        if (!error && it->is_regular_file(error) && !it->is_symlink(error))
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    if (found.size() > count)
        found.resize(count);
    std::vector<QByteArray> paths;
    for (const fs::path &from : found) {
        const fs::path to = fs::path(dir.constData()) / from.relative_path();
        fs::create_directories(to.parent_path(), error);
        if (fs::copy_file(from, to, fs::copy_options::overwrite_existing, error))
            paths.push_back(QByteArray(to.c_str()));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

void evict(const std::vector<QByteArray> &paths)
{
    for (const QByteArray &path : paths) {
        const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

// Share of the corpus's pages that are in the page cache.
double cachedShare(const std::vector<QByteArray> &paths)
{
    const long page = sysconf(_SC_PAGESIZE);
    uint64_t pages = 0, resident = 0;
    std::vector<unsigned char> vector;
    for (const QByteArray &path : paths) {
        const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) {
            if (fd >= 0)
                close(fd);
            continue;
        }
        void *map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (map == MAP_FAILED)
            continue;
        const size_t count = size_t((st.st_size + page - 1) / page);
        vector.resize(count);
        if (mincore(map, size_t(st.st_size), vector.data()) == 0) {
            pages += count;
            for (unsigned char v : vector)
                resident += v & 1;
        }
        munmap(map, size_t(st.st_size));
    }
    return pages ? double(resident) / double(pages) : 0.0;
}

// Reads every file with threads threads and hashes nothing; with readAhead, the
// verification's read-ahead runs beside them as it would beside the workers.
double bareRead(const std::vector<QByteArray> &paths, int threads, bool readAhead = false)
{
    std::atomic<size_t> next(0);
    std::unique_ptr<ReadAhead> ahead;
    if (readAhead) {
        resetAll();
        for (const QByteArray &path : paths)
            files.push_back(new IFI(path.constData(), "0"));
        files_taken.store(0);
    }
    const Clock::time_point start = Clock::now();
    if (readAhead)
        ahead.reset(new ReadAhead(nullptr));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            std::vector<char> buffer(32768);
            for (size_t i; (i = next++) < paths.size();) {
                files_taken.store(i + 1, std::memory_order_relaxed);
                const int fd = open(paths[i].constData(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                while (read(fd, buffer.data(), buffer.size()) > 0) { }
                close(fd);
            }
        });
    }
    for (std::thread &thread : pool)
        thread.join();
    ahead.reset();
    const double seconds = secondsSince(start);
    if (readAhead)
        resetAll();
    return seconds;
}

double verify(const std::vector<QByteArray> &paths, int workers, bool readAhead)
{
    resetAll();
    for (const QByteArray &path : paths)
        files.push_back(new IFI(path.constData(), "0"));
    calcTotals();
    ReadAhead::setEnabled(readAhead);
    const Clock::time_point start = Clock::now();
    runVerification(workers);
    const double seconds = secondsSince(start);
    ReadAhead::setEnabled(true);
    if (count_checked != paths.size())
        fprintf(stderr, "warning: %llu of %zu checked\n", static_cast<unsigned long long>(count_checked),
            paths.size());
    resetAll();
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    // --tree=SOURCE[:COUNT]: the corpus is a copy of a real tree's first COUNT
    // files (default 70000) instead of generated ones.
    QByteArray tree;
    size_t treeFiles = 70000;
    if (argc > 1 && qstrncmp(argv[1], "--tree=", 7) == 0) {
        tree = QByteArray(argv[1] + 7);
        const int colon = tree.lastIndexOf(':');
        if (colon > 0) {
            treeFiles = size_t(tree.mid(colon + 1).toULongLong());
            tree.truncate(colon);
        }
        --argc;
        ++argv;
    }
    QTemporaryDir temporary;
    const QByteArray dir = argc > 1 ? QByteArray(argv[1]) : QFile::encodeName(temporary.path());
    const uint64_t requested = argc > 2 ? uint64_t(atoll(argv[2])) : 2048;
    const int workers = usableProcessors();

    const Clock::time_point made = Clock::now();
    const std::vector<QByteArray> paths
        = tree.isEmpty() ? makeCorpus(dir, requested << 20) : copyTree(tree, treeFiles, dir);
    uint64_t bytes = 0;
    for (const QByteArray &path : paths) {
        struct stat st;
        if (stat(path.constData(), &st) == 0)
            bytes += uint64_t(st.st_size);
    }
    const uint64_t mib = bytes >> 20;
    printf("corpus: %zu files, %llu MiB under %s%s%s, made in %.1f s; %d workers, %d processors usable\n",
        paths.size(), static_cast<unsigned long long>(mib), dir.constData(),
        tree.isEmpty() ? "" : ", a copy of ", tree.constData(), secondsSince(made), workers,
        usableProcessors());

    evict(paths);
    const double evictedRead = cachedShare(paths);
    CpuTime cpu = cpuSeconds();
    const double readCold = bareRead(paths, workers);
    const CpuTime readColdCpu = cpuSeconds() - cpu;
    evict(paths);
    cpu = cpuSeconds();
    const double readAheadCold = bareRead(paths, workers, true);
    const CpuTime readAheadColdCpu = cpuSeconds() - cpu;
    // Both forms twice, in both orders, each from an evicted corpus; the best
    // of each counts.
    double coldWith = 1e300, coldWithout = 1e300, evictedWith = 0, evictedWithout = 0;
    CpuTime coldCpu;
    for (int round = 0; round < 4; ++round) {
        const bool with = round == 0 || round == 3;
        evict(paths);
        (with ? evictedWith : evictedWithout)
            = std::max(with ? evictedWith : evictedWithout, cachedShare(paths));
        double &best = with ? coldWith : coldWithout;
        cpu = cpuSeconds();
        best = std::min(best, verify(paths, workers, with));
        if (with)
            coldCpu = cpuSeconds() - cpu;
    }
    cpu = cpuSeconds();
    bareRead(paths, workers); // everything cached
    const CpuTime readWarmCpu = cpuSeconds() - cpu;
    cpu = cpuSeconds();
    const double warm = verify(paths, workers, true);
    const CpuTime warmCpu = cpuSeconds() - cpu;

    printf("cached before the cold passes (at most): bare read %.1f %%, with read-ahead %.1f %%, without "
           "%.1f %%\n",
        100 * evictedRead, 100 * evictedWith, 100 * evictedWithout);
    const double mb = double(mib) * 1.048576;
    printf("bare parallel read, cold:       %7.2f s  %7.0f MB/s\n", readCold, mb / readCold);
    printf("bare read with read-ahead, cold:%7.2f s  %7.0f MB/s\n", readAheadCold, mb / readAheadCold);
    printf("verification warm:              %7.2f s  %7.0f MB/s\n", warm, mb / warm);
    printf("verification cold, read-ahead:  %7.2f s  %7.0f MB/s\n", coldWith, mb / coldWith);
    printf("verification cold, without:     %7.2f s  %7.0f MB/s\n", coldWithout, mb / coldWithout);
    // Where the processors are the limit, what a cold read costs them on top of
    // a warm one is added to the warm check rather than overlapped with it.
    const auto split = [](const CpuTime &t) {
        return QByteArray::number(t.total(), 'f', 2) + " s (user " + QByteArray::number(t.user, 'f', 2)
            + ", system " + QByteArray::number(t.system, 'f', 2) + ")";
    };
    printf("processor time: bare read cold %s, with read-ahead %s, warm %s\n", split(readColdCpu).constData(),
        split(readAheadColdCpu).constData(), split(readWarmCpu).constData());
    printf("processor time: verification warm %s, cold (read-ahead) %s; over %d processors the cold "
           "check's extra is %.2f s\n",
        split(warmCpu).constData(), split(coldCpu).constData(), usableProcessors(),
        (coldCpu.total() - warmCpu.total()) / std::max(1, usableProcessors()));
    const double bound = std::max(warm, readCold);
    printf("cold / max(warm, bare cold read): with read-ahead %.2f, without %.2f (goal <= 1.05)\n",
        coldWith / bound, coldWithout / bound);
    // A cold check spends the warm one's processor time plus what reading the
    // files cold (with this read-ahead) costs over reading them warm. Spread
    // over every processor, that is the shortest such a check can take when
    // the processors, not the disk, are the limit.
    const double processorFloor
        = (warmCpu.total() + std::max(0.0, readAheadColdCpu.total() - readWarmCpu.total()))
        / std::max(1, usableProcessors());
    printf("processor floor of a cold check: %.2f s, %.2f of the bound; cold / floor %.2f\n", processorFloor,
        processorFloor / bound, coldWith / processorFloor);
    return 0;
}
