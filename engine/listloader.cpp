#include "engine/listloader.h"

#include "engine/filehash.h"
#include "engine/linkprobe.h"
#include "engine/outofmemory.h"
#include "engine/parallel.h"
#include "engine/threadwake.h"

#include <QList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/mman.h>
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

// pathLess of two NUL-terminated strings.
bool terminatedPathLess(const char *a, const char *b)
{
    for (; *a && *a == *b; ++a, ++b) { }
    return rank(byteAt(a)) < rank(byteAt(b));
}

// Storage for the fields of the entry lines while the list is read: large
// blocks, so that a million lines cost a million small copies and no million
// allocations. A block is mapped on its own and unmapped as soon as the
// records of its lines are made, which is what keeps the peak of a load near
// the size of its records: memory that free() takes back stays with the
// allocator arena of the thread that allocated it, while the records are made
// on other threads.
class Arena
{
public:
    Arena() = default;
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;
    ~Arena()
    {
        for (size_t b = 0; b < blocks.size(); ++b)
            release(b);
    }

    // Copies path and sum, each with a NUL, into the current block; entry is
    // the index of the line's entry, so that blocks know their entries.
    std::pair<const char *, const char *> store(std::string_view path, std::string_view sum, size_t entry)
    {
        const size_t need = path.size() + sum.size() + 2; // below blockSize: lines are limited
        if (blocks.empty() || used + need > blockSize) {
            blocks.push_back({ nullptr, entry });
            blocks.back().data = map();
            used = 0;
        }
        char *at = blocks.back().data + used;
        used += need;
        return { fill(at, path), fill(at + path.size() + 1, sum) };
    }

    size_t size() const { return blocks.size(); }
    // The entries whose fields block b holds begin at this index.
    size_t firstEntry(size_t b) const { return blocks[b].firstEntry; }
    void release(size_t b)
    {
        if (blocks[b].data)
            munmap(blocks[b].data, blockSize);
        blocks[b].data = nullptr;
    }

private:
    static char *map()
    {
        void *block = mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<char *>(block);
    }
    static const char *fill(char *at, std::string_view text)
    {
        memcpy(at, text.data(), text.size());
        at[text.size()] = '\0';
        return at;
    }

    static constexpr size_t blockSize = 1 << 20;
    static_assert(2 * maxListLineLength < blockSize, "the fields of any line fit in a block");
    struct Block {
        char *data; // null once released
        size_t firstEntry;
    };
    std::vector<Block> blocks;
    size_t used = 0;
};

// One entry line: its fields in the Arena; once its record is made, the record
// and the word by which the entries are sorted: the record's name (a string
// from strdup, at an even address) with its lowest bit set when the name holds
// a byte 0xEE or 0xEF, the only bytes that strcmp orders otherwise than
// pathLess (see rank).
struct Entry {
    union {
        const char *path;
        uintptr_t sortName;
    };
    union {
        const char *sum;
        IFI *record;
    };

    const char *name() const { return reinterpret_cast<const char *>(sortName & ~uintptr_t(1)); }
};

inline uintptr_t sortNameOf(const char *name)
{
    uintptr_t word = reinterpret_cast<uintptr_t>(name);
    for (const char *p = name; *p; ++p) {
        if ((byteAt(p) & 0xfe) == 0xee) {
            word |= 1;
            break;
        }
    }
    return word;
}

// pathLess of the names of two made entries.
inline bool nameLess(const Entry &a, const Entry &b)
{
    if (((a.sortName | b.sortName) & 1) == 0)
        return strcmp(a.name(), b.name()) < 0;
    return terminatedPathLess(a.name(), b.name());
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
        const OpenedFile file
            = openRegularFile(listPath, geteuid() == 0 ? LinkRule::RootOwned : LinkRule::Any);
        if (file.fd < 0) {
            error = file.error;
            return ListCannotOpen;
        }
        const int status = loadFrom(file.fd);
        close(file.fd);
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
        const WakeableIo wakeable(cancel);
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
        const auto stored = arena.store(path, sum, entries.size());
        entries.push_back({ { stored.first }, { stored.second } });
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
        try {
            if (makeEach() && mergeSamePaths() && addLinkedSums()) {
                for (const Entry &entry : entries)
                    records.push_back(entry.record);
                std::vector<Entry>().swap(entries);
                return ListLoaded;
            }
        } catch (const std::bad_alloc &) {
            for (size_t appended = records.size() - recordsBefore; appended > 0; --appended)
                records.pop_back();
            discard();
            throw;
        }
        discard();
        return ListLoadCancelled;
    }

    // A record of every entry line, the blocks of the arena shared out to the
    // threads; a block is released once its records are made. False when
    // cancelled.
    bool makeEach()
    {
        const size_t blocks = arena.size();
        madeInBlock.assign(blocks, 0);
        parallelChunks(
            blocks, 2, 1, [] { return 0; },
            [&](int, size_t first, size_t last) {
                for (size_t b = first; b < last; ++b) {
                    if (isCancelled(cancel))
                        return;
                    const size_t end = b + 1 < blocks ? arena.firstEntry(b + 1) : entries.size();
                    for (size_t i = arena.firstEntry(b); i < end; ++i) {
                        Entry &entry = entries[i];
                        entry.record = new IFI(entry.path, entry.sum);
                        entry.sortName = sortNameOf(entry.record->fileName);
                        ++madeInBlock[b];
                    }
                    arena.release(b);
                }
            });
        allMade = !isCancelled(cancel);
        return allMade;
    }

    // The records in path order, one per path: a path's first line makes its
    // record, the sums of its later lines are added to it in line order. The
    // sorted entries are shared out in contiguous ranges, one per thread, each
    // taking the paths whose first entry it holds. False when cancelled.
    bool mergeSamePaths()
    {
        // Stable: the entries of one path keep the order of their lines.
        parallelStableSort(entries, [](const Entry &a, const Entry &b) { return nameLess(a, b); });
        const size_t count = entries.size();
        const auto samePath
            = [this](size_t i, size_t j) { return strcmp(entries[i].name(), entries[j].name()) == 0; };
        const size_t ranges = parallelThreads(count, 20000);
        std::vector<size_t> starts { 0 };
        for (size_t r = 1; r < ranges; ++r) {
            size_t i = std::max(starts.back(), count * r / ranges);
            while (i > 0 && i < count && samePath(i - 1, i))
                ++i;
            starts.push_back(i);
        }
        starts.push_back(count);
        std::atomic<bool> merged(false);
        parallelRanges(ranges, 1, [&](size_t first, size_t last) {
            for (size_t r = first; r < last; ++r) {
                for (size_t i = starts[r], groups = 0; i < starts[r + 1]; ++groups) {
                    if ((groups & 1023) == 0 && isCancelled(cancel))
                        return;
                    size_t j = i + 1;
                    for (; j < starts[r + 1] && samePath(i, j); ++j) {
                        entries[i].record->addSum(entries[j].record->sums.front());
                        delete entries[j].record;
                        entries[j].record = nullptr;
                        merged = true;
                    }
                    i = j;
                }
            }
        });
        if (isCancelled(cancel))
            return false;
        if (merged)
            entries.erase(
                std::remove_if(entries.begin(), entries.end(), [](const Entry &e) { return !e.record; }),
                entries.end());
        return true;
    }

    // Deletes the records made so far.
    void discard()
    {
        if (allMade) {
            for (const Entry &entry : entries)
                delete entry.record;
        } else {
            for (size_t b = 0; b < madeInBlock.size(); ++b) {
                for (size_t i = arena.firstEntry(b), n = 0; n < madeInBlock[b]; ++i, ++n)
                    delete entries[i].record;
            }
        }
        std::vector<Entry>().swap(entries);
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
                if (pathLess(entries[middle].name(), key))
                    low = middle + 1;
                else
                    high = middle;
            }
            if (low == entries.size() || entries[low].name() != key)
                continue;
            // The target's sums as they stand now, in list order (copied first:
            // target and link may be the same record when the link's directory
            // is itself a link).
            const IFI *target = entries[low].record;
            const std::vector<const char *> sums(target->sums.rbegin(), target->sums.rend());
            IFI *record = entries[link.first].record;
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
                    const char *path = entries[i].name();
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
    const size_t recordsBefore = records.size();
    Arena arena;
    std::vector<Entry> entries;
    std::vector<size_t> madeInBlock; // records made of the entries of each block
    bool allMade = false; // every entry holds its record (or null, merged into another)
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
