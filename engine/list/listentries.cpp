/*
 * Takes stored lines through copying, sorting and record making, tracking ownership so that an
 * exception or a cancel at any step leaves a state the destructor can free. makeRecords drives the
 * steps: copyFields, the sort, splitRanges, then makeRange for each range. The unions in an entry
 * change meaning on the way, so stage and done alone tell what a pointer refers to. Threads share
 * entries and done without a lock, since each writes only the slots of its own block or range.
 */
#include "engine/list/listentries.h"

#include "engine/list/pathorder.h"
#include "engine/run/parallel.h"
#include "engine/system/outofmemory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

ListEntries::~ListEntries()
{
    switch (stage) {
    case Stored:
        break;
    case Copying:
        for (size_t b = 0; b < blocks.size(); ++b) {
            for (size_t i = blocks.firstItem(b), n = 0; n < done[b]; ++i, ++n)
                freeCopies(i);
        }
        break;
    case Copied:
        for (size_t i = 0; i < entries.size(); ++i)
            freeCopies(i);
        break;
    case Making:
        for (size_t r = 0; r + 1 < starts.size(); ++r) {
            for (size_t i = starts[r]; i < starts[r + 1]; ++i) {
                // Below done[r] an entry holds a record, or null for a later line of its path;
                // from there on it still holds its two copies.
                if (i < done[r])
                    delete entries[i].record;
                else
                    freeCopies(i);
            }
        }
        break;
    case Made:
        for (const Entry &entry : entries)
            delete entry.record;
        break;
    }
}

void ListEntries::add(std::string_view path, std::string_view sum)
{
    const auto stored = blocks.store(path, sum, entries.size());
    Entry entry;
    entry.path = stored.first;
    entry.field = stored.second;
    entries.push_back(entry);
}

void ListEntries::freeCopies(size_t i)
{
    free(entries[i].name());
    free(entries[i].sum);
}

bool ListEntries::nameLess(const Entry &a, const Entry &b)
{
    // The tag sits in the lowest bit, so one OR tests both names: plain strcmp decides unless
    // either holds a reordered byte.
    if (((a.sortName | b.sortName) & 1) == 0)
        return strcmp(a.name(), b.name()) < 0;
    return pathLess(a.name(), b.name());
}

bool ListEntries::samePath(size_t i, size_t j) const
{
    return strcmp(entries[i].name(), entries[j].name()) == 0;
}

bool ListEntries::makeRecords(const CancelFlag *cancel)
{
    if (!copyFields(cancel))
        return false;
    // Stable: the lines of one path keep their order.
    parallelStableSort(entries, [](const Entry &a, const Entry &b) { return nameLess(a, b); });
    const size_t ranges = parallelThreads(entries.size(), 20000);
    splitRanges(ranges);
    // Here done[r] is an entry index starting at the range's first entry, not a count as in
    // copyFields.
    done.assign(starts.begin(), starts.end() - 1);
    stage = Making;
    std::atomic<bool> stopped(false);
    parallelRanges(ranges, 1, [&](size_t first, size_t last) {
        for (size_t r = first; r < last; ++r) {
            if (!makeRange(r, cancel)) {
                stopped = true;
                return;
            }
        }
    });
    if (stopped)
        return false;
    stage = Made;
    // Later lines of a path were left with a null record; dropping them leaves one entry per path,
    // still in order.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry &e) { return !e.record; }),
        entries.end());
    return true;
}

// The blocks are shared out to the threads, so that the copies of each block's
// lines lie together in the memory of one thread.
bool ListEntries::copyFields(const CancelFlag *cancel)
{
    done.assign(blocks.size(), 0);
    // Set after done is sized: were that allocation to throw, the destructor must still see
    // Stored.
    stage = Copying;
    std::atomic<bool> stopped(false);
    parallelChunks(
        blocks.size(), 2, 1, [] { return 0; },
        [&](int, size_t first, size_t last) {
            for (size_t b = first; b < last; ++b) {
                if (isCancelled(cancel)) {
                    stopped = true;
                    return;
                }
                copyBlock(b);
            }
        });
    if (stopped)
        return false;
    stage = Copied;
    return true;
}

void ListEntries::copyBlock(size_t b)
{
    const size_t end = b + 1 < blocks.size() ? blocks.firstItem(b + 1) : entries.size();
    for (size_t i = blocks.firstItem(b); i < end; ++i, ++done[b]) {
        Entry &entry = entries[i];
        char *name = duplicateString(entry.path);
        char *sum;
        try {
            sum = duplicateString(entry.field);
        } catch (const std::bad_alloc &) {
            // The entry does not hold this copy yet, so the destructor would miss it.
            free(name);
            throw;
        }
        // malloc's memory is aligned for any type: the lowest bit is free.
        entry.sortName = reinterpret_cast<uintptr_t>(name) | (holdsReorderedByte(name) ? 1 : 0);
        entry.sum = sum;
    }
    // No entry of the block points into it any more.
    blocks.release(b);
}

void ListEntries::splitRanges(size_t ranges)
{
    const size_t count = entries.size();
    starts.assign(1, 0);
    for (size_t r = 1; r < ranges; ++r) {
        size_t i = std::max(starts.back(), count * r / ranges);
        // Moves a cut past lines of the same path: with 10 entries and 2 ranges the cut is at 5,
        // but if entries 4 to 6 share a path it becomes 7. A long run may leave a range empty.
        while (i > 0 && i < count && samePath(i - 1, i))
            ++i;
        starts.push_back(i);
    }
    starts.push_back(count);
}

bool ListEntries::makeRange(size_t r, const CancelFlag *cancel)
{
    const size_t end = starts[r + 1];
    for (size_t i = done[r], paths = 0; i < end; ++paths) {
        if ((paths & 1023) == 0 && isCancelled(cancel))
            return false;
        const size_t first = i;
        IFI *record = new IFI;
        try {
            record->sums.push_front(entries[first].sum);
        } catch (const std::bad_alloc &) {
            delete record;
            throw;
        }
        // Ownership passes only after push_front succeeded; before that, a failure leaves both
        // copies to the entry.
        record->fileName = entries[first].name();
        record->owner = RecordOwnsStrings;
        entries[first].record = record;
        // done[r] advances only once an entry is converted, so if addSum throws, the destructor
        // still frees that line's copies.
        for (done[r] = ++i; i < end && samePath(first, i); done[r] = ++i) {
            record->addSum(entries[i].sum);
            freeCopies(i);
            entries[i].record = nullptr;
        }
    }
    return true;
}

void ListEntries::handOver()
{
    // With no entries left, the destructor deletes no record.
    std::vector<Entry>().swap(entries);
    stage = Made;
}
