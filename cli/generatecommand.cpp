#include "cli/generatecommand.h"

#include "cli/cliexit.h"
#include "cli/messages.h"
#include "cli/commandoptions.h"
#include "cli/interrupt.h"
#include "cli/progressline.h"
#include "cli/treewalk.h"
#include "engine/cpucount.h"
#include "engine/listloader.h"
#include "reports/reportfile.h"

#include <gost12.h>

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

struct Digest {
    char hex[65];
    int error; // 0 when hex holds the checksum
};

// A checksum list line holds the path as the loader reads it back: no line
// break inside and no white space at its ends.
bool representable(const QByteArray &path)
{
    if (path.contains('\n'))
        return false;
    const QByteArray line = QByteArray(64, '0') + ' ' + path;
    std::string_view sum, parsed;
    return parseListLine(std::string_view(line.constData(), size_t(line.size())), &sum, &parsed)
        && parsed == std::string_view(path.constData(), size_t(path.size()));
}

void hashFile(const QByteArray &path, Digest *digest, std::atomic<uint64_t> *bytes, const CancelFlag *cancel)
{
    static const char digits[] = "0123456789abcdef";
    // Non-blocking open: a FIFO put in the file's place must not hold the worker.
    const int fd = open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        digest->error = errno;
        return;
    }
    // Something else may have taken the file's place since the walk.
    struct stat st;
    int refusal = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (refusal == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        refusal = errno;
    if (refusal != 0) {
        digest->error = refusal;
        close(fd);
        return;
    }
    unsigned char raw[GOST12_DIGEST_SIZE];
    errno = 0;
    const int result = gost12_hash_file_cancellable(fd, 0, raw, cancel);
    const int error = errno;
    close(fd);
    if (result != 0) {
        digest->error = result == GOST12_CANCELLED ? ECANCELED : (error != 0 ? error : EIO);
        return;
    }
    for (int i = 0; i < GOST12_DIGEST_SIZE; ++i) {
        digest->hex[2 * i] = digits[raw[i] >> 4];
        digest->hex[2 * i + 1] = digits[raw[i] & 0x0f];
    }
    digest->hex[64] = '\0';
    digest->error = 0;
    bytes->fetch_add(uint64_t(st.st_size), std::memory_order_relaxed);
}

// Hashes every path with the given number of threads; false when interrupted.
bool hashAll(const std::vector<QByteArray> &paths, std::vector<Digest> *digests, int jobs)
{
    digests->assign(paths.size(), Digest { {}, ECANCELED });
    std::atomic<size_t> next { 0 };
    std::atomic<size_t> done { 0 };
    std::atomic<uint64_t> bytes { 0 };
    const CancelFlag *cancel = &interruptFlag();
    const auto work = [&] {
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= paths.size() || isCancelled(cancel))
                return;
            hashFile(paths[i], &(*digests)[i], &bytes, cancel);
            done.fetch_add(1);
        }
    };
    const size_t threadCount = std::min(size_t(jobs), std::max<size_t>(paths.size(), 1));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < threadCount; ++i)
        threads.emplace_back(work);

    ProgressLine progress(STDERR_FILENO);
    if (progress.enabled()) {
        QElapsedTimer clock;
        clock.start();
        while (done.load() < paths.size() && !isCancelled(cancel)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const double seconds = double(clock.elapsed()) / 1000.0;
            const uint64_t hashed = bytes.load();
            QByteArray text = QByteArray::number(qulonglong(done.load())) + '/'
                + QByteArray::number(qulonglong(paths.size())) + " files hashed, "
                + humanBytes(double(hashed));
            if (seconds > 0.5)
                text += ", " + humanBytes(double(hashed) / seconds) + "/s";
            progress.show(text);
        }
    }
    for (std::thread &thread : threads)
        thread.join();
    progress.clear();
    return !isCancelled(cancel);
}

bool writeToStdout(const QByteArray &text)
{
    if (fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size())
        || fflush(stdout) != 0) {
        complain(QByteArray("cannot write the list to standard output: ") + systemError(errno));
        return false;
    }
    return true;
}

} // namespace

int runGenerate(const GenerateOptions &options)
{
    const CancelFlag *cancel = &interruptFlag();
    int problems = 0;
    std::vector<QByteArray> found;
    for (const QByteArray &operand : options.paths) {
        if (!collectFiles(operand, &found, &problems, cancel)) {
            complain("interrupted");
            return ExitInterrupted;
        }
    }
    std::sort(found.begin(), found.end(), [](const QByteArray &a, const QByteArray &b) {
        return std::string_view(a.constData(), size_t(a.size()))
            < std::string_view(b.constData(), size_t(b.size()));
    });
    found.erase(std::unique(found.begin(), found.end()), found.end());

    std::vector<QByteArray> paths;
    paths.reserve(found.size());
    for (QByteArray &path : found) {
        if (representable(path)) {
            paths.push_back(std::move(path));
        } else {
            complain("cannot list " + quoted(path)
                + ": a checksum list cannot hold a name with a line break or with white space at its ends");
            ++problems;
        }
    }

    std::vector<Digest> digests;
    if (!hashAll(paths, &digests, options.jobs > 0 ? options.jobs : cpuCount())) {
        complain("interrupted");
        return ExitInterrupted;
    }

    QByteArray list;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (digests[i].error != 0) {
            complain("cannot read " + quoted(paths[i]) + ": " + systemError(digests[i].error));
            ++problems;
            continue;
        }
        list += QByteArray::fromRawData(digests[i].hex, 64);
        list += ' ';
        list += paths[i];
        list += '\n';
    }

    if (options.output.isNull()) {
        if (!writeToStdout(list))
            return ExitFailure;
    } else {
        ReportFile file(cancel);
        file.open(options.output.constData());
        file.write(list.constData(), size_t(list.size()));
        const int written = file.finish();
        if (written == -2 || interrupted()) {
            complain("interrupted");
            return ExitInterrupted;
        }
        if (written != 0) {
            complain("cannot write " + quoted(options.output) + ": " + systemError(errno));
            return ExitFailure;
        }
    }
    return problems > 0 ? ExitIncomplete : ExitIntact;
}
