#include "engine/listloader.h"

#include "engine/filehash.h"
#include "engine/linkprobe.h"
#include "engine/listentries.h"
#include "engine/outofmemory.h"
#include "engine/parallel.h"
#include "engine/threadwake.h"

#include <QList>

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

// Byte classes of the line scanner. A white-space character starts with an
// ASCII blank or with one of the lead bytes C2, E1, E2, E3; those bytes never
// occur inside another valid UTF-8 character, so a byte-wise scan that asks
// "does a space start here" never splits a character.
enum ByteClass : unsigned char { Plain = 0, AsciiSpace = 1, MaybeSpace = 2 };

struct ByteClasses {
    unsigned char table[256];
    constexpr ByteClasses()
        : table()
    {
        for (int b = 0x09; b <= 0x0d; ++b)
            table[b] = AsciiSpace;
        table[0x20] = AsciiSpace;
        table[0xc2] = MaybeSpace;
        table[0xe1] = MaybeSpace;
        table[0xe2] = MaybeSpace;
        table[0xe3] = MaybeSpace;
    }
};
constexpr ByteClasses byteClasses;

inline unsigned char byteAt(const char *p)
{
    return static_cast<unsigned char>(*p);
}

// Length of the white-space character starting at p (before end), or 0.
inline size_t spaceAt(const char *p, const char *end)
{
    const unsigned char cls = byteClasses.table[byteAt(p)];
    if (cls != MaybeSpace)
        return cls;
    const size_t left = size_t(end - p);
    if (left < 2)
        return 0;
    const unsigned char b0 = byteAt(p), b1 = byteAt(p + 1);
    if (b0 == 0xc2)
        return (b1 == 0x85 || b1 == 0xa0) ? 2 : 0; // U+0085, U+00A0
    if (left < 3)
        return 0;
    const unsigned char b2 = byteAt(p + 2);
    switch (b0) {
    case 0xe1: // U+1680
        return (b1 == 0x9a && b2 == 0x80) ? 3 : 0;
    case 0xe2: // U+2000..200A, U+2028, U+2029, U+202F; U+205F
        if (b1 == 0x80)
            return ((b2 >= 0x80 && b2 <= 0x8a) || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf) ? 3 : 0;
        return (b1 == 0x81 && b2 == 0x9f) ? 3 : 0;
    default: // 0xe3: U+3000
        return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;
    }
}

// Length of the white-space character that ends just before end (after begin), or 0.
inline size_t spaceBefore(const char *begin, const char *end)
{
    const size_t length = size_t(end - begin);
    if (length == 0)
        return 0;
    if (byteClasses.table[byteAt(end - 1)] == AsciiSpace)
        return 1;
    if (byteAt(end - 1) < 0x80)
        return 0;
    for (size_t n = 2; n <= 3 && n <= length; ++n) {
        if (spaceAt(end - n, end) == n)
            return n;
    }
    return 0;
}

// Rank of a byte in the path order: 0xF0..0xF4 move down by two, 0xEE and 0xEF
// take their places after them; every other byte keeps its value.
inline unsigned rank(unsigned char b)
{
    if (b >= 0xf0 && b <= 0xf4)
        return b - 2u;
    if (b == 0xee || b == 0xef)
        return b + 5u;
    return b;
}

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
        if (fstat(fd, &opened) != 0 || !S_ISFIFO(opened.st_mode)) {
            error = fstat(fd, &opened) != 0 ? errno : ESPIPE; // swapped since the stat
            close(fd);
            return ListCannotOpen;
        }
        const int status = loadFrom(fd);
        close(fd);
        return status;
    }

    // Reads the list from fd, which may be of any kind (a pipe on standard
    // input); the caller closes it.
    int loadFrom(int fd)
    {
        const int status = readLines(fd);
        if (status != ListLoaded)
            return status;
        return makeRecords();
    }

    int error = 0; // errno of an open or read failure
    ListLoadDetails *details = nullptr;
    uint64_t lineNumber = 0; // of the last line taken

private:
    int readLines(int fd)
    {
        WakeableIo wakeable(cancel);
        wakeable.attach(fd);
        std::unique_ptr<char[]> buffer(new char[readSize]);
        std::string partial; // a line that continues past the buffer
        bool overlong = false; // the current line exceeded maxListLineLength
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
            const char *p = buffer.get();
            const char *end = p + got;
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
                    break;
                }
                if (overlong) {
                    overlong = false;
                    skipLine("longer than any entry can be");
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
        // The end of a diverted descriptor is not the end of the list.
        if (wakeable.detach() || isCancelled(cancel))
            return ListLoadCancelled;
        if (overlong)
            skipLine("longer than any entry can be");
        else if (!partial.empty())
            addLine(partial);
        return ListLoaded;
    }

    void addLine(std::string_view line)
    {
        std::string_view sum, path;
        switch (classifyListLine(line, &sum, &path)) {
        case ListLineEntry:
            break;
        case ListLineBlank:
            ++lineNumber;
            return;
        case ListLineMalformed:
            skipLine("no checksum and path");
            return;
        case ListLineBinary:
            skipLine("holds NUL bytes (a UTF-16 or binary file?)");
            return;
        }
        ++lineNumber;
        if (details && !isChecksum(sum)) {
            ++details->malformedSums;
            if (details->onMalformedSum)
                details->onMalformedSum(lineNumber);
        }
        entries.add(path, sum);
    }

    // What the program writes: 64 lowercase hexadecimal digits. Any other sum
    // still makes an entry, which then never matches.
    static bool isChecksum(std::string_view sum)
    {
        if (sum.size() != 64)
            return false;
        for (const char c : sum) {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return false;
        }
        return true;
    }

    void skipLine(const char *reason)
    {
        ++lineNumber;
        if (!details)
            return;
        ++details->malformedLines;
        if (details->onMalformed)
            details->onMalformed(lineNumber, reason);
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
    IFIList &records;
    const CancelFlag *cancel;
    ListEntries entries;
};

} // namespace

QByteArray checksumListPath(const QByteArray &mediaPoint)
{
    return mediaPoint + "/gostsums.txt";
}

namespace
{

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

namespace
{

// What a line that is no entry and no comment is: blank, one field, or text
// cut short by a NUL byte (from nul, before lineEnd; null when it has none).
ListLineKind notAnEntry(bool blankBeforeNul, const char *nul, const char *lineEnd)
{
    if (!nul)
        return blankBeforeNul ? ListLineBlank : ListLineMalformed;
    for (const char *p = nul; p < lineEnd; ++p) {
        if (*p != '\0' && byteClasses.table[byteAt(p)] != AsciiSpace)
            return ListLineBinary;
    }
    return blankBeforeNul ? ListLineBlank : ListLineBinary;
}

} // namespace

ListLineKind classifyListLine(std::string_view line, std::string_view *sum, std::string_view *path)
{
    const char *begin = line.data();
    const char *end = begin + line.size();
    const char *const lineEnd = end;
    const char *nul = static_cast<const char *>(memchr(begin, '\0', line.size()));
    if (nul)
        end = nul;
    if (end - begin >= 3 && memcmp(begin, "\xef\xbb\xbf", 3) == 0)
        begin += 3;

    while (begin < end) {
        const size_t n = spaceAt(begin, end);
        if (n == 0)
            break;
        begin += n;
    }
    while (const size_t n = spaceBefore(begin, end))
        end -= n;
    if (begin < end && *begin == '#')
        return ListLineBlank;
    if (begin == end)
        return notAnEntry(true, nul, lineEnd);
    // No path holds a NUL byte: an entry cut short by one would name another
    // file ("SUM /usr/bin/true<NUL>.evil" is no line for /usr/bin/true).
    if (nul)
        return ListLineBinary;

    const char *p = begin;
    size_t space = 0;
    while (p < end && (space = spaceAt(p, end)) == 0)
        ++p;
    if (p == end)
        return notAnEntry(false, nul, lineEnd); // one field only
    const char *sumEnd = p;
    while ((space = spaceAt(p, end)) != 0)
        p += space; // the text ends with no space, so p stays before end
    *sum = std::string_view(begin, size_t(sumEnd - begin));
    *path = std::string_view(p, size_t(end - p));
    return ListLineEntry;
}

bool parseListLine(std::string_view line, std::string_view *sum, std::string_view *path)
{
    return classifyListLine(line, sum, path) == ListLineEntry;
}

bool pathLess(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (i + 8 <= n) {
        uint64_t x, y;
        memcpy(&x, a.data() + i, 8);
        memcpy(&y, b.data() + i, 8);
        if (x != y) {
            i += size_t(__builtin_ctzll(x ^ y)) / 8;
            return rank(byteAt(a.data() + i)) < rank(byteAt(b.data() + i));
        }
        i += 8;
    }
#endif
    for (; i < n; ++i) {
        if (a[i] != b[i])
            return rank(byteAt(a.data() + i)) < rank(byteAt(b.data() + i));
    }
    return a.size() < b.size();
}

QByteArray cleanAbsolutePath(const QByteArray &path)
{
    QByteArray absolute = path;
    if (!absolute.startsWith('/')) {
        char *cwd = getcwd(nullptr, 0);
        absolute = QByteArray(cwd ? cwd : "/") + '/' + path;
        free(cwd);
    }
    QList<QByteArray> kept;
    for (const QByteArray &part : absolute.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    QByteArray clean;
    for (const QByteArray &part : kept)
        clean += '/' + part;
    return clean.isEmpty() ? QByteArray("/") : clean;
}

QByteArray symlinkTarget(const QByteArray &path)
{
    QByteArray text(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = readlink(path.constData(), text.data(), size_t(text.size()));
        if (n < 0)
            return QByteArray();
        if (n < text.size()) {
            text.truncate(int(n));
            break;
        }
        text.resize(text.size() * 2);
    }
    if (text.isEmpty())
        return QByteArray();
    if (!text.startsWith('/')) {
        const QByteArray link = cleanAbsolutePath(path);
        text = link.left(link.lastIndexOf('/') + 1) + text;
    }
    return cleanAbsolutePath(text);
}
