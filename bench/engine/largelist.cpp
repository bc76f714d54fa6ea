#include "largelist.h"

#include "engine/list/defaultfilters.h"
#include "engine/list/listloader.h"
#include "engine/list/pathfilter.h"
#include "engine/run/parallel.h"
#include "engine/run/worker.h"
#include "engine/rundata.h"
#include "engine/system/cpucount.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Peak resident set of this process so far, in bytes.
double peakRssBytes()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024;
}

// Resident set of this process now, in bytes.
double rssBytes()
{
    long pages = 0, resident = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm) {
        if (fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

QByteArray loadAverage()
{
    QFile file("/proc/loadavg");
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unknown");
}

// Paths shaped like a distribution's (mostly /usr, some /etc and /var), none of
// which exists on a normal system; the verification counts them as not found.
const char *const pathShapes[] = { "/usr/share/doc/package-%d/changelog.Debian.gz",
    "/usr/lib/x86_64-linux-gnu/libsomething-%d.so.2", "/usr/bin/tool-%d", "/etc/config-%d.conf",
    "/var/lib/state/item-%d", "/usr/share/locale/ru/LC_MESSAGES/domain-%d.mo",
    "/usr/share/applications/app-%d.desktop", "/lib/modules/6.1.0/kernel/drivers/mod-%d.ko" };

// Writes a list of lines entries, one distinct path and sum each, in an order
// scrambled by a multiplicative permutation (so that writing it needs no memory
// that would raise this process's peak). Returns the mean path length, or -1.
double writeAbsentList(const QByteArray &path, long lines)
{
    FILE *file = fopen(path.constData(), "w");
    if (!file)
        return -1;
    static char buffer[1 << 20];
    setvbuf(file, buffer, _IOFBF, sizeof buffer);
    const unsigned long long step = 2654435761ull; // prime: coprime to any count below it
    double pathBytes = 0;
    for (long i = 0; i < lines; ++i) {
        const long n = long((unsigned long long)i * step % (unsigned long long)lines);
        char line[256];
        const int sumLength = snprintf(line, sizeof line, "%016llx%016llx%016llx%016llx  ",
            (unsigned long long)n * 0x9e3779b97f4a7c15ull, (unsigned long long)n, ~(unsigned long long)n,
            (unsigned long long)n << 7);
        const int pathLength
            = snprintf(line + sumLength, sizeof line - size_t(sumLength), pathShapes[n % 8], int(n));
        pathBytes += pathLength;
        line[sumLength + pathLength] = '\n';
        fwrite(line, 1, size_t(sumLength + pathLength + 1), file);
    }
    const bool written = fflush(file) == 0;
    return fclose(file) == 0 && written ? (lines ? pathBytes / double(lines) : 0) : -1;
}

struct Range {
    double low = 1e300, high = 0;
    void add(double x)
    {
        low = std::min(low, x);
        high = std::max(high, x);
    }
};

struct ChildRun {
    bool started = false;
    int status = -1; // exit status, or 128 + signal
    double seconds = 0;
    double peakBytes = 0;
};

// Runs the command line on a child and measures it with wait4's rusage.
ChildRun runChild(const std::vector<std::string> &args, const QByteArray &configHome)
{
    ChildRun run;
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", configHome.constData(), 1); // no saved settings: the defaults
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.started = true;
    run.seconds = secondsSince(start);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakBytes = double(usage.ru_maxrss) * 1024;
    return run;
}

// Seconds that bare threads take to call access() on every path of records,
// taking chunks of the list as they become free (no memory per record).
double bareAccess(IFIList &records)
{
    const Clock::time_point start = Clock::now();
    parallelIteratorChunks(
        records.begin(), records.end(), records.size(), 1, 4096, [] { return 0; },
        [](int, IFIList::iterator first, IFIList::iterator last, size_t) {
            for (; first != last; ++first)
                access((*first)->fileName, F_OK);
        });
    return secondsSince(start);
}

struct Options {
    long lines = 10000000;
    bool filters = true;
    int childRuns = 2;
    std::string cli = KAVU_CLI_PATH;
    std::string referenceCli; // another build of it, run in turn with it
};

bool parseOptions(int argc, char **argv, Options *options)
{
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-filters")
            options->filters = false;
        else if (arg.rfind("--child-runs=", 0) == 0)
            options->childRuns = atoi(arg.c_str() + 13);
        else if (arg.rfind("--cli=", 0) == 0)
            options->cli = arg.substr(6);
        else if (arg.rfind("--reference-cli=", 0) == 0)
            options->referenceCli = arg.substr(16);
        else if (!arg.empty() && arg[0] != '-')
            options->lines = atol(arg.c_str());
        else
            return false;
    }
    return options->lines > 0 && options->childRuns >= 0;
}

// One phase of the run in this process: time, peak and resident set above the
// baseline, per listed entry.
class PhasePrinter
{
public:
    explicit PhasePrinter(long entries)
        : entries(double(entries))
        , peakBase(peakRssBytes())
        , rssBase(rssBytes())
    {
    }

    void print(const char *name, double seconds, const char *note = "")
    {
        total += seconds;
        printf("  %-13s %7.2f s   peak %6.1f B/entry   resident %6.1f B/entry  %s\n", name, seconds,
            (peakRssBytes() - peakBase) / entries, (rssBytes() - rssBase) / entries, note);
    }

    double peakPerEntry() const { return (peakRssBytes() - peakBase) / entries; }
    double seconds() const { return total; }

private:
    double entries;
    double peakBase;
    double rssBase;
    double total = 0;
};

// The figures of one command line over its runs.
struct ChildFigures {
    std::string cli;
    ChildRun empty; // its own baseline: the same check of an empty list
    Range peaks; // B/entry
    Range seconds;
};

std::vector<std::string> checkArguments(
    const Options &options, const std::string &cli, const QByteArray &media)
{
    std::vector<std::string> args = { cli, "check", "-q", "--media=" + std::string(media.constData()) };
    if (!options.filters)
        args.push_back("--no-filters");
    return args;
}

// Runs the command line (and the reference one, in turn with it) on the list,
// first on an empty list for its own baseline, and prints each run's figures.
bool runChildren(const Options &options, const QByteArray &root, std::vector<ChildFigures> *figures)
{
    for (const std::string &cli : { options.cli, options.referenceCli }) {
        if (cli.empty())
            continue;
        ChildFigures f { cli, runChild(checkArguments(options, cli, root + "/empty"), root + "/config"), {},
            {} };
        if (!f.empty.started) {
            fprintf(stderr, "cannot run %s\n", cli.c_str());
            return false;
        }
        printf("%s check%s (a child; peak from wait4; its baseline, an empty list: %.1f MiB)\n", cli.c_str(),
            options.filters ? "" : " --no-filters", f.empty.peakBytes / 1048576);
        figures->push_back(f);
    }
    const double lines = double(options.lines);
    for (int i = 0; i < options.childRuns; ++i) {
        for (size_t c = 0; c < figures->size(); ++c) {
            ChildFigures &f = (*figures)[c];
            const ChildRun run = runChild(checkArguments(options, f.cli, root + "/media"), root + "/config");
            printf(
                "  run %d%s: exit %d, %6.2f s, peak %7.1f MiB = %6.1f B/entry (%6.1f above its baseline)\n",
                i + 1, c ? " of the reference" : "", run.status, run.seconds, run.peakBytes / 1048576,
                run.peakBytes / lines, (run.peakBytes - f.empty.peakBytes) / lines);
            f.peaks.add(run.peakBytes / lines);
            f.seconds.add(run.seconds);
        }
    }
    return true;
}

} // namespace

int benchLargeList(int argc, char **argv)
{
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        fprintf(stderr,
            "usage: bench_engine large-list [LINES] [--no-filters] [--child-runs=N] [--cli=PATH] "
            "[--reference-cli=PATH]\n");
        return 2;
    }
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    if (!dir.isValid() || mkdir((root + "/media").constData(), 0755) != 0
        || mkdir((root + "/empty").constData(), 0755) != 0
        || mkdir((root + "/config").constData(), 0755) != 0) {
        fprintf(stderr, "cannot make the temporary directories\n");
        return 1;
    }
    const QByteArray listPath = root + "/media/gostsums.txt";
    Clock::time_point start = Clock::now();
    const double meanPath = writeAbsentList(listPath, options.lines);
    if (meanPath < 0 || writeAbsentList(root + "/empty/gostsums.txt", 0) < 0) {
        fprintf(stderr, "cannot write the list\n");
        return 1;
    }
    printf("list of %ld lines of absent files, %.1f MB, mean path %.1f bytes (written in %.1f s); %s; "
           "%d processors; load average %s\n",
        options.lines, double(QFile(QFile::decodeName(listPath)).size()) / 1e6, meanPath, secondsSince(start),
        options.filters ? "the window's default filters" : "no filters", cpuCount(),
        loadAverage().constData());

    // The children first, while this process is small: a child's peak counts
    // what it shared with this process before its exec.
    std::vector<ChildFigures> children;
    if (options.childRuns > 0 && !runChildren(options, root, &children))
        return 1;
    printf("engine without a window (bytes per listed entry above this process's own baseline):\n");
    {
        PhasePrinter phases(options.lines);
        start = Clock::now();
        const int loaded = loadChecksumList(listPath.constData(), files);
        char note[128];
        snprintf(note, sizeof note, "(result %d, %zu records)", loaded, files.size());
        phases.print("load", secondsSince(start), note);

        start = Clock::now();
        const PathFilter filter(options.filters ? defaultForceList() : QStringList(),
            options.filters ? defaultIgnoreList() : QStringList());
        removeIgnored(files, filter);
        snprintf(note, sizeof note, "(%zu kept)", files.size());
        phases.print("filters", secondsSince(start), note);

        start = Clock::now();
        calcTotals();
        phases.print("totals", secondsSince(start));

        start = Clock::now();
        runVerification(cpuCount());
        const double verificationSeconds = secondsSince(start);
        snprintf(note, sizeof note, "(%zu not found, %zu other outcomes)", not_exists_files.size(),
            OK_files.size() + int_err_files.size() + err_files.size());
        phases.print("verification", verificationSeconds, note);

        // The reference: the same check of existence, access(), of the same paths
        // on one bare thread per processor.
        const size_t bareThreads = parallelThreads(files.size(), 1);
        const double bare = bareAccess(files);
        start = Clock::now();
        resetAll();
        phases.print("reset", secondsSince(start));
        printf("  whole run %.2f s, peak %.1f B/entry\n", phases.seconds(), phases.peakPerEntry());
        printf(
            "  reference: access() of the same paths on %d bare threads %.2f s; verification / that = %.1f\n",
            int(bareThreads), bare, verificationSeconds / bare);
    }

    for (size_t c = 0; c < children.size(); ++c) {
        const ChildFigures &f = children[c];
        printf(
            "%s, %d run(s): peak %.1f to %.1f B/entry (goal <= 250), whole run %.2f to %.2f s (goal <= 15)\n",
            c ? "reference command line" : "command line", options.childRuns, f.peaks.low, f.peaks.high,
            f.seconds.low, f.seconds.high);
    }
    if (children.size() == 2)
        printf("command line / reference: peak %.2f, time %.2f (best runs)\n",
            children[0].peaks.low / children[1].peaks.low, children[0].seconds.low / children[1].seconds.low);
    printf("load average now %s\n", loadAverage().constData());
    return 0;
}
