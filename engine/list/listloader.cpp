#include "engine/list/listloader.h"

#include "engine/filehash.h"
#include "engine/list/linkprobe.h"
#include "engine/list/listentries.h"
#include "engine/list/listline.h"
#include "engine/list/listpaths.h"
#include "engine/list/pathorder.h"
#include "engine/run/parallel.h"
#include "engine/system/outofmemory.h"
#include "engine/system/threadwake.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

class Loader
{
public:
    Loader(IFIList &records, const CancelFlag *cancel)
        : records(records)
        , cancel(cancel)
    {
    }

    int load(const char *listPath)
    {
        // A directory, FIFO or device is no list (and a FIFO or device could
        // keep the loader waiting or reading forever). Run as root, a link that
        // another user planted on the way (the media point may be theirs) would
        // let them read any file back through the results.
        const LinkRule links = geteuid() == 0 ? LinkRule::RootOwned : LinkRule::Any;
        struct stat seen;
        if (details && details->pipesToo && stat(listPath, &seen) == 0 && S_ISFIFO(seen.st_mode))
            return loadPipe(listPath, links);
        const OpenedFile file = openRegularFile(listPath, links);
        if (file.fd < 0) {
            error = file.error;
            return ListCannotOpen;
        }
        const int status = loadFrom(file.fd);
        close(file.fd);
        return status;
    }

    // A FIFO or pipe the user named: its open waits for a writer.
    int loadPipe(const char *listPath, LinkRule links)
    {
        int fd;
        const int flags = O_RDONLY | O_CLOEXEC;
        if (links == LinkRule::RootOwned) {
            fd = openThroughRootLinks(listPath, flags, &error);
        } else {
            fd = open(listPath, flags);
            error = fd < 0 ? errno : 0;
        }
        if (fd < 0 && error == EINTR && isCancelled(cancel))
            return ListLoadCancelled;
        if (fd < 0)
            return ListCannotOpen;
        struct stat opened;
        const int refusal = fstat(fd, &opened) != 0 ? errno : S_ISFIFO(opened.st_mode) ? 0 : ESPIPE;
        if (refusal != 0) { // ESPIPE: swapped since the stat
            error = refusal;
            close(fd);
            return ListCannotOpen;
        }
        const int status = loadFrom(fd);
        close(fd);
        return status;
    }

    // Reads the list from fd, which may be of any kind (a pipe on standard
    // input); the caller closes it. With collect set, the bytes are only kept
    // there, to be parsed later (parseBytes).
    int loadFrom(int fd)
    {
        const int status = readLines(fd);
        if (status != ListLoaded || collect)
            return status;
        return makeRecords();
    }

    // Parses a list held in memory, as loadFrom parses what it reads.
    int parseBytes(const char *data, size_t size)
    {
        for (size_t done = 0; done < size;) {
            if (isCancelled(cancel))
                return ListLoadCancelled;
            const size_t piece = std::min(size - done, readSize);
            takeLines(data + done, data + done + piece);
            done += piece;
        }
        endLines();
        return makeRecords();
    }

    int error = 0; // errno of an open or read failure
    ListLoadDetails *details = nullptr;
    std::string *collect = nullptr;
    uint64_t lineNumber = 0; // of the last line taken

private:
    int readLines(int fd)
    {
        WakeableIo wakeable(cancel);
        wakeable.attach(fd);
        std::unique_ptr<char[]> buffer(new char[readSize]);
        for (;;) {
            if (isCancelled(cancel))
                return ListLoadCancelled;
            const ssize_t got = ::read(fd, buffer.get(), readSize);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                return ListReadError;
            }
            if (got == 0)
                break;
            if (collect)
                collect->append(buffer.get(), size_t(got));
            else
                takeLines(buffer.get(), buffer.get() + got);
        }
        // The end of a diverted descriptor is not the end of the list.
        if (wakeable.detach() || isCancelled(cancel))
            return ListLoadCancelled;
        if (!collect)
            endLines();
        return ListLoaded;
    }

    // Takes the lines of [p, end), the first one continuing what came before.
    void takeLines(const char *p, const char *end)
    {
        while (p < end) {
            const char *lf = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
            const char *lineEnd = lf ? lf : end;
            if (!overlong && partial.size() + size_t(lineEnd - p) > maxListLineLength) {
                // No entry can be this long: the line is skipped unread.
                overlong = true;
                partial.clear();
                partial.shrink_to_fit();
            }
            if (!lf) {
                if (!overlong)
                    partial.append(p, size_t(end - p));
                return;
            }
            if (overlong) {
                overlong = false;
                skipLine(ListLineTooLong);
            } else if (partial.empty()) {
                addLine(std::string_view(p, size_t(lf - p)));
            } else {
                partial.append(p, size_t(lf - p));
                addLine(partial);
                partial.clear();
            }
            p = lf + 1;
        }
    }

    // The last line, which needs no line end.
    void endLines()
    {
        if (overlong)
            skipLine(ListLineTooLong);
        else if (!partial.empty())
            addLine(partial);
        overlong = false;
        partial.clear();
    }

    void addLine(std::string_view line)
    {
        std::string_view sum, path;
        const ListLineKind kind = classifyListLine(line, &sum, &path);
        if (kind != ListLineEntry) {
            if (kind == ListLineBlank) {
                ++lineNumber;
                if (details && details->onComment)
                    tellComment(line);
            } else {
                skipLine(kind);
            }
            return;
        }
        ++lineNumber;
        if (details && !isListChecksum(sum)) {
            ++details->malformedSums;
            if (details->onMalformedSum)
                details->onMalformedSum(lineNumber);
        }
        if (details && details->onMarkedPath && hasBinaryModeMarker(path))
            details->onMarkedPath(lineNumber);
        entries.add(path, sum);
    }

    void tellComment(std::string_view line)
    {
        line = line.substr(0, line.find('\0'));
        const size_t hash = line.find_first_not_of(" \t\r\v\f");
        if (hash != std::string_view::npos && line[hash] == '#')
            details->onComment(line.substr(hash));
    }

    void skipLine(ListLineKind kind)
    {
        ++lineNumber;
        if (!details)
            return;
        ++details->malformedLines;
        if (details->onMalformed)
            details->onMalformed(lineNumber, skippedLineReason(kind));
    }

    // All or nothing: records receives the records once every one is made.
    int makeRecords()
    {
        if (!entries.makeRecords(cancel) || !addLinkedSums())
            return ListLoadCancelled;
        size_t appended = 0;
        try {
            for (; appended < entries.size(); ++appended)
                records.push_back(entries.record(appended));
        } catch (const std::bad_alloc &) {
            for (; appended > 0; --appended)
                records.pop_back();
            throw;
        }
        entries.handOver();
        if (details && details->linkedSums)
            *details->linkedSums = std::move(linked);
        return ListLoaded;
    }

    // Gives every listed path that exists and is a symbolic link the sums of the
    // listed path it points to, in ascending order: a listed link that sorts
    // before this one already carries the sums of its own target. False when
    // cancelled.
    bool addLinkedSums()
    {
        std::vector<std::pair<size_t, QByteArray>> links; // entry index, target
        if (!findLinks(links))
            return false;
        for (const auto &link : links) {
            const std::string_view key(link.second.constData(), size_t(link.second.size()));
            size_t low = 0, high = entries.size();
            while (low < high) {
                const size_t middle = low + (high - low) / 2;
                if (pathLess(entries.name(middle), key))
                    low = middle + 1;
                else
                    high = middle;
            }
            if (low == entries.size() || entries.name(low) != key)
                continue;
            // The target's sums as they stand now, in list order (copied first:
            // target and link may be the same record when the link's directory
            // is itself a link).
            const IFI *target = entries.record(low);
            const std::vector<const char *> sums(target->sums.rbegin(), target->sums.rend());
            IFI *record = entries.record(link.first);
            if (details && details->linkedSums)
                linked.add(record, record->sums.size(), link.second);
            for (const char *sum : sums)
                record->addSum(sum);
        }
        return true;
    }

    // The entries whose paths name existing symbolic links, with their targets,
    // in ascending order. The file system is asked for every path, on several
    // threads; each answer is independent of the others.
    bool findLinks(std::vector<std::pair<size_t, QByteArray>> &links)
    {
        std::mutex found;
        parallelChunks(
            entries.size(), 20000, 4096, [] { return LinkProbe(); },
            [&](LinkProbe &probe, size_t first, size_t last) {
                for (size_t i = first; i < last; ++i) {
                    if ((i & 1023) == 0 && isCancelled(cancel))
                        return;
                    const char *path = entries.name(i);
                    if (!probe.isExistingLink(path))
                        continue; // not a link, or one that dangles or loops
                    QByteArray target = symlinkTarget(QByteArray(path));
                    if (target.isEmpty())
                        continue;
                    std::lock_guard<std::mutex> lock(found);
                    links.emplace_back(i, std::move(target));
                }
            });
        std::sort(links.begin(), links.end(),
            [](const std::pair<size_t, QByteArray> &a, const std::pair<size_t, QByteArray> &b) {
                return a.first < b.first;
            });
        return !isCancelled(cancel);
    }

    static constexpr size_t readSize = 1 << 20;
    std::string partial; // a line that continues past the piece taken
    bool overlong = false; // the current line exceeded maxListLineLength
    IFIList &records;
    const CancelFlag *cancel;
    ListEntries entries;
    LinkedSums linked; // the records given their targets' sums, until they are appended
};

int loadWith(Loader &loader, const std::function<int()> &load, int *error)
{
    int status;
    try {
        status = load();
    } catch (const std::bad_alloc &) {
        noteOutOfMemory();
        loader.error = ENOMEM;
        status = ListOutOfMemory;
    }
    if (error)
        *error = loader.error;
    return status;
}

} // namespace

int loadChecksumList(
    const char *listPath, IFIList &records, const CancelFlag *cancel, ListLoadDetails *details)
{
    Loader loader(records, cancel);
    loader.details = details;
    return loadWith(
        loader, [&] { return loader.load(listPath); }, details ? &details->error : nullptr);
}

int loadChecksumListFrom(int fd, IFIList &records, const CancelFlag *cancel, ListLoadDetails *details)
{
    Loader loader(records, cancel);
    loader.details = details;
    return loadWith(
        loader, [&] { return loader.loadFrom(fd); }, details ? &details->error : nullptr);
}

int readChecksumList(
    const char *listPath, std::string &bytes, const CancelFlag *cancel, ListLoadDetails *details)
{
    IFIList unused;
    Loader loader(unused, cancel);
    loader.details = details;
    loader.collect = &bytes;
    return loadWith(
        loader, [&] { return loader.load(listPath); }, details ? &details->error : nullptr);
}

int readChecksumListFrom(int fd, std::string &bytes, const CancelFlag *cancel, ListLoadDetails *details)
{
    IFIList unused;
    Loader loader(unused, cancel);
    loader.details = details;
    loader.collect = &bytes;
    return loadWith(
        loader, [&] { return loader.loadFrom(fd); }, details ? &details->error : nullptr);
}

int parseChecksumList(
    const char *data, size_t size, IFIList &records, const CancelFlag *cancel, ListLoadDetails *details)
{
    Loader loader(records, cancel);
    loader.details = details;
    return loadWith(
        loader, [&] { return loader.parseBytes(data, size); }, details ? &details->error : nullptr);
}
