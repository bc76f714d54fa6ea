#pragma once

#include "engine/ifi.h"
#include "engine/list/fieldblocks.h"
#include "engine/system/cancel.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The entry lines of a checksum list while it loads, and the records made of
// them. The lines' paths and sums are kept in blocks as they are read; then
// they are copied with strdup, on several threads, each block freed once its
// lines are copied; then the lines are sorted by path (pathLess, stably) and
// one record per path is made with new, in that order, taking over the copies
// of the path's first line (copying them once more would need the memory of
// all strings twice for a while) and copies of the sums of its later lines.
// Made in path order, the records lie in memory in the order in which every
// later pass walks them. Whatever the object still holds when it goes (a load
// that failed, ran out of memory or was cancelled) is freed with it.
class ListEntries
{
public:
    ListEntries() = default;
    ListEntries(const ListEntries &) = delete;
    ListEntries &operator=(const ListEntries &) = delete;
    ~ListEntries();

    // Keeps one entry line's fields. Throws std::bad_alloc.
    void add(std::string_view path, std::string_view sum);

    // The records, on several threads; false when cancel stopped it. Throws
    // std::bad_alloc.
    bool makeRecords(const CancelFlag *cancel);

    // After makeRecords: the records, in path order, and their names (read
    // without touching the record).
    size_t size() const { return entries.size(); }
    IFI *record(size_t i) const { return entries[i].record; }
    const char *name(size_t i) const { return entries[i].name(); }

    // The records belong to the caller from now on.
    void handOver();

private:
    // One line: its fields in the blocks; then its path copied, tagged for
    // the sort (see nameLess), and its sum copied; then, once the record of its
    // path is made, that record (or null for a later line of the path).
    struct Entry {
        union {
            const char *path;
            uintptr_t sortName;
        };
        union {
            const char *field;
            char *sum;
            IFI *record;
        };
        char *name() const { return reinterpret_cast<char *>(sortName & ~uintptr_t(1)); }
    };
    static bool nameLess(const Entry &a, const Entry &b);
    bool samePath(size_t i, size_t j) const;
    bool copyFields(const CancelFlag *cancel);
    void copyBlock(size_t b);
    void freeCopies(size_t i);
    // Sets starts to the first entry of each range, each a run of whole paths.
    void splitRanges(size_t ranges);
    bool makeRange(size_t r, const CancelFlag *cancel);

    // What the entries hold: fields in the blocks; copies of them (of the
    // first done[b] entries of each block b while Copying); records (of the
    // entries [starts[r], done[r]) of each range r while Making).
    enum Stage { Stored, Copying, Copied, Making, Made };
    Stage stage = Stored;
    std::vector<Entry> entries;
    FieldBlocks blocks;
    std::vector<size_t> starts;
    std::vector<size_t> done;
};
