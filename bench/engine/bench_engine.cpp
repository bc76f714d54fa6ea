// Speed of the verification engine without a window. Prints figures; asserts
// nothing.
//
//   scripts/make-corpus.sh /tmp/kavu-corpus
//   cmake --build build --target bench_engine
//   build/bench/engine/bench_engine verify /tmp/kavu-corpus
//   build/bench/engine/bench_engine list [LINES [--no-reference]]   (default 1000000)
//   build/bench/engine/bench_engine system [DIR...]                 (default /usr)
//   build/bench/engine/bench_engine large-list [LINES] [--no-filters] [--child-runs=N]
//                                              [--reference-cli=PATH]
//   build/bench/engine/bench_engine signed-list [LINES] [DIR] [--jobs=N]   (150000, /usr, 3)
//
// verify: reads every file of the corpus once (so it is in the page cache),
// then verifies the small and the large files with one worker and with one
// worker per processor, and prints files/s, MB/s and the speed-up of all
// workers over one, also as a share of the number of workers. As a reference in
// the same run it hashes the same files with bare threads (no records, locks or
// checks), which shows how far the machine itself scales.
//
// list: writes a checksum list of LINES lines in random path order, times its
// loading, filtering with the window's default 16 patterns and the totals, and
// prints the memory per record and the peak. As a reference in the same run it
// then loads and filters the same list with plain Qt text operations (QString,
// QRegExp, QMap), the textbook form of the list format.
//
// system: the whole verification over every regular file under the DIRs, in
// path order, against the same number of bare threads hashing the same files in
// the same order with nothing else (the list-order bound), five rounds in turn.
//
// large-list: a list of LINES (default 10,000,000) absent files through the
// command line as a child (and another build of it in turn, for a ratio in the
// same run), then through the loader, the filters, the totals and the
// verification in this process, with the time and the peak memory per entry
// of each (largelist.h).
//
// signed-list: the cost of a signed list: its verification against a whole
// check of the same list, signed and not (signedlist.h).

#include "engine/list/defaultfilters.h"
#include "engine/list/listloader.h"
#include "engine/list/pathfilter.h"
#include "engine/run/worker.h"
#include "engine/rundata.h"
#include "engine/system/cpucount.h"
#include "largelist.h"
#include "signedlist.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegExp>
#include <QTemporaryDir>
#include <QTextCodec>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gost12.h>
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

// A field of /proc/self/status in KiB.
long statusKiB(const char *field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

const char dummySum[] = "0000000000000000000000000000000000000000000000000000000000000000";

QList<QByteArray> filesUnder(const QString &dir)
{
    QList<QByteArray> paths;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QFile::encodeName(it.next());
    std::sort(paths.begin(), paths.end());
    return paths;
}

void warmPageCache(const QList<QByteArray> &paths)
{
    std::vector<char> buffer(1 << 20);
    for (const QByteArray &path : paths) {
        FILE *file = fopen(path.constData(), "rb");
        if (!file)
            continue;
        while (fread(buffer.data(), 1, buffer.size(), file) > 0) { }
        fclose(file);
    }
}

struct Timing {
    double seconds;
    uint64_t bytes;
    size_t files;
};

// Best of a few runs of the whole verification over paths.
Timing verify(const QList<QByteArray> &paths, int workers, int rounds)
{
    Timing best { 1e300, 0, size_t(paths.size()) };
    for (int round = 0; round < rounds; ++round) {
        resetAll();
        for (const QByteArray &path : paths)
            files.push_back(new IFI(path.constData(), dummySum));
        calcTotals();
        const Clock::time_point start = Clock::now();
        runVerification(workers);
        const double seconds = secondsSince(start);
        if (count_checked != uint64_t(paths.size()) || !err_files.empty() || !not_exists_files.empty())
            fprintf(
                stderr, "warning: %zu errors, %zu not found\n", err_files.size(), not_exists_files.size());
        if (seconds < best.seconds)
            best = { seconds, total_size, size_t(paths.size()) };
    }
    resetAll();
    return best;
}

QByteArray loadAverage()
{
    QFile file("/proc/loadavg");
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unknown");
}

// The reference: the same files hashed by plain threads that take the next
// file from an atomic counter, with no records, locks or checks around it.
double bareHashing(const QList<QByteArray> &paths, int threads)
{
    std::atomic<int> next(0);
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            unsigned char digest[GOST12_DIGEST_SIZE];
            for (int i; (i = next++) < paths.size();) {
                const int fd = open(paths.at(i).constData(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) {
                    gost12_hash_file(fd, 32768, digest);
                    close(fd);
                }
            }
        });
    }
    for (std::thread &thread : pool)
        thread.join();
    return secondsSince(start);
}

void printVerification(const char *name, const QList<QByteArray> &paths, int workers)
{
    if (paths.isEmpty()) {
        printf("%s: no files\n", name);
        return;
    }
    // One worker and all workers in turn, the best of each: a burst of other
    // work on the machine then hurts both alike.
    Timing one { 1e300, 0, 0 }, all { 1e300, 0, 0 };
    for (int round = 0; round < 3; ++round) {
        const Timing a = verify(paths, 1, 1);
        const Timing b = verify(paths, workers, 1);
        if (a.seconds < one.seconds)
            one = a;
        if (b.seconds < all.seconds)
            all = b;
    }
    auto line = [](const char *label, int n, const Timing &t) {
        printf("  %-12s %2d worker(s): %8.3f s  %10.0f files/s  %9.1f MB/s\n", label, n, t.seconds,
            double(t.files) / t.seconds, double(t.bytes) / 1e6 / t.seconds);
    };
    printf("%s: %zu files, %.1f MB\n", name, one.files, double(one.bytes) / 1e6);
    line("one worker", 1, one);
    line("all workers", workers, all);
    const double speedup = one.seconds / all.seconds;
    printf("  speed-up %.2f over one worker = %.2f x %d workers (goal on large files: >= 0.85 x %d)\n",
        speedup, speedup / workers, workers, workers);
    double bareOne = 1e300, bareAll = 1e300;
    for (int round = 0; round < 3; ++round) {
        bareOne = std::min(bareOne, bareHashing(paths, 1));
        bareAll = std::min(bareAll, bareHashing(paths, workers));
    }
    printf(
        "  reference, bare hashing threads: 1 thread %.3f s, %d threads %.3f s, speed-up %.2f = %.2f x %d\n",
        bareOne, workers, bareAll, bareOne / bareAll, bareOne / bareAll / workers, workers);
    printf("  engine time over bare time: one worker %.2f, all workers %.2f\n", one.seconds / bareOne,
        all.seconds / bareAll);
    printf("  load average now: %s\n", loadAverage().constData());
}

// The regular files under dirs (no symbolic links), in path order.
QList<QByteArray> regularFilesUnder(const QStringList &dirs)
{
    QList<QByteArray> paths;
    for (const QString &dir : dirs) {
        QDirIterator it(dir, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << QFile::encodeName(it.next());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// system: the engine over every regular file under dirs (default /usr), page
// cache warm, against its bound: the same number of bare threads hashing the
// same files in the same order. Rounds alternate, so a burst of other work hurts
// both alike; prints each round's ratio bound / engine and their spread.
int benchSystem(const QStringList &dirs, int rounds)
{
    const QList<QByteArray> paths = regularFilesUnder(dirs);
    warmPageCache(paths);
    const int workers = cpuCount();
    printf("system: %d files under %s, page cache warm, %d workers; load average %s\n", int(paths.size()),
        qPrintable(dirs.join(QLatin1Char(' '))), workers, loadAverage().constData());
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        const double engine = verify(paths, workers, 1).seconds;
        const double bound = bareHashing(paths, workers);
        ratios.push_back(bound / engine);
        printf("  round %d: engine %.3f s, bound %.3f s, bound / engine %.3f\n", round + 1, engine, bound,
            bound / engine);
    }
    std::sort(ratios.begin(), ratios.end());
    printf("  bound / engine: median %.3f, range %.3f-%.3f over %d rounds (goal >= 0.95); load average %s\n",
        ratios[ratios.size() / 2], ratios.front(), ratios.back(), rounds, loadAverage().constData());
    return 0;
}

int benchVerify(const QString &corpus)
{
    const QList<QByteArray> small = filesUnder(corpus + "/small");
    const QList<QByteArray> large = filesUnder(corpus + "/large");
    if (small.isEmpty() && large.isEmpty()) {
        fprintf(stderr, "no corpus in %s; make one with scripts/make-corpus.sh\n", qPrintable(corpus));
        return 1;
    }
    warmPageCache(small);
    warmPageCache(large);
    const int workers = cpuCount();
    printf("verification, page cache warm, %d workers (cpuCount); load average %s\n", workers,
        loadAverage().constData());
    printVerification("small files", small, workers);
    printVerification("large files", large, workers);
    return 0;
}

// A list like a distribution's: mostly /usr, some /etc and /var, random order.
bool writeList(const QString &path, int lines)
{
    static const char *const dirs[] = { "/usr/share/doc/package-%1/changelog.Debian.gz",
        "/usr/lib/x86_64-linux-gnu/libsomething-%1.so.2", "/usr/bin/tool-%1", "/etc/config-%1.conf",
        "/var/lib/state/item-%1", "/usr/share/locale/ru/LC_MESSAGES/domain-%1.mo",
        "/usr/share/applications/app-%1.desktop", "/lib/modules/6.1.0/kernel/drivers/mod-%1.ko" };
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::vector<int> order(static_cast<size_t>(lines));
    for (int i = 0; i < lines; ++i)
        order[size_t(i)] = i;
    uint64_t x = 88172645463325252ull;
    for (size_t i = order.size(); i > 1; --i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::swap(order[i - 1], order[x % i]);
    }
    QByteArray chunk;
    for (int i : order) {
        char sum[65];
        snprintf(sum, sizeof sum, "%016llx%016llx%016llx%016llx",
            (unsigned long long)i * 0x9e3779b97f4a7c15ull, (unsigned long long)i, (unsigned long long)~i,
            (unsigned long long)i << 7);
        chunk += sum;
        chunk += "  ";
        chunk += QString::fromLatin1(dirs[i % 8]).arg(i).toLatin1();
        chunk += '\n';
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    return true;
}

// The list format in plain Qt text operations.
size_t textbookLoad(const QString &path, IFIList &records)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    QMap<QString, QStringList> sums;
    QRegExp entry(QStringLiteral("(\\S+)\\s+(\\S.*)"));
    for (;;) {
        QByteArray bytes = file.readLine();
        if (bytes.isEmpty())
            break;
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        const QString line = QString::fromLocal8Bit(bytes).trimmed();
        if (line.startsWith(QLatin1Char('#')) || entry.indexIn(line) < 0)
            continue;
        sums[entry.cap(2)].append(entry.cap(1));
    }
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
        IFI *record
            = new IFI(it.key().toLocal8Bit().constData(), it.value().first().toLocal8Bit().constData());
        for (int i = 1; i < it.value().size(); ++i)
            record->addSum(it.value().at(i).toLocal8Bit().constData());
        records.push_back(record);
    }
    return records.size();
}

size_t textbookFilter(IFIList &records)
{
    std::vector<QRegExp> force, ignore;
    for (const QString &p : defaultForceList())
        force.emplace_back(p);
    for (const QString &p : defaultIgnoreList())
        ignore.emplace_back(p);
    size_t removed = 0;
    for (auto it = records.begin(); it != records.end();) {
        const QString subject = QString::fromUtf8((*it)->fileName);
        bool forced = false, ignored = false;
        for (QRegExp &rx : force)
            forced = forced || rx.exactMatch(subject);
        for (size_t i = 0; !forced && !ignored && i < ignore.size(); ++i)
            ignored = ignore[i].exactMatch(subject);
        if (ignored) {
            delete *it;
            it = records.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

int benchList(int lines, bool withReference)
{
    QTemporaryDir dir;
    const QString listPath = dir.filePath("gostsums.txt");
    if (!dir.isValid() || !writeList(listPath, lines)) {
        fprintf(stderr, "cannot write the list\n");
        return 1;
    }
    printf("list of %d lines, %.1f MB; load average %s\n", lines, double(QFile(listPath).size()) / 1e6,
        loadAverage().constData());

    const long rssBefore = statusKiB("VmRSS:");
    const long peakBefore = statusKiB("VmHWM:");
    Clock::time_point start = Clock::now();
    const int loaded = loadChecksumList(QFile::encodeName(listPath).constData(), files);
    const double loadSeconds = secondsSince(start);
    const size_t records = files.size();
    const long rssLoaded = statusKiB("VmRSS:");

    start = Clock::now();
    const PathFilter filter(defaultForceList(), defaultIgnoreList());
    removeIgnored(files, filter);
    const double filterSeconds = secondsSince(start);
    const size_t kept = files.size();

    start = Clock::now();
    calcTotals();
    const double totalsSeconds = secondsSince(start);
    const long peak = statusKiB("VmHWM:");

    printf("  load    %7.3f s  (result %d, %zu records)\n", loadSeconds, loaded, records);
    printf("  filter  %7.3f s  (16 patterns, %zu kept, %zu dropped)\n", filterSeconds, kept, records - kept);
    printf("  totals  %7.3f s  (stat of %zu files)\n", totalsSeconds, kept);
    printf("  load + filter %.3f s\n", loadSeconds + filterSeconds);
    printf("  memory after load: %.0f bytes per record; peak %.0f MiB above start = %.0f bytes per record\n",
        double(rssLoaded - rssBefore) * 1024 / double(records), double(peak - peakBefore) / 1024,
        double(peak - peakBefore) * 1024 / double(records));
    resetAll();
    if (!withReference)
        return 0;

    // The reference, after the figures above so that it does not raise their peak.
    IFIList reference;
    start = Clock::now();
    const size_t referenceRecords = textbookLoad(listPath, reference);
    const double referenceLoad = secondsSince(start);
    start = Clock::now();
    const size_t referenceRemoved = textbookFilter(reference);
    const double referenceFilter = secondsSince(start);
    printf("reference (QString, QRegExp, QMap): load %.3f s (%zu records), filter %.3f s (%zu dropped)\n",
        referenceLoad, referenceRecords, referenceFilter, referenceRemoved);
    printf("  engine faster by %.1fx loading, %.1fx filtering\n", referenceLoad / loadSeconds,
        referenceFilter / filterSeconds);
    for (IFI *record : reference)
        delete record;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "verify" && argc > 2)
        return benchVerify(QFile::decodeName(argv[2]));
    if (mode == "list")
        return benchList(
            argc > 2 ? atoi(argv[2]) : 1000000, !(argc > 3 && strcmp(argv[3], "--no-reference") == 0));
    if (mode == "system") {
        QStringList dirs;
        for (int i = 2; i < argc; ++i)
            dirs << QFile::decodeName(argv[i]);
        return benchSystem(dirs.isEmpty() ? QStringList { QStringLiteral("/usr") } : dirs, 5);
    }
    if (mode == "large-list")
        return benchLargeList(argc - 2, argv + 2);
    if (mode == "signed-list")
        return benchSignedList(argc - 2, argv + 2);
    fprintf(stderr,
        "usage: %s verify CORPUS | list [LINES [--no-reference]] | large-list [LINES] [--no-filters]"
        " | signed-list [LINES] [DIR] [--jobs=N]\n",
        argv[0]);
    return 2;
}
