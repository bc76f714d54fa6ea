/*
 * Checks that the global result lists, the records in files and the two running totals agree.
 * runDataProblem() first walks the lists, counting each record, then walks files against those
 * counts, and last compares the totals; it returns the first mismatch as text, or an empty string.
 * It takes no lock, so the data must not change meanwhile.
 */
#include "support/rundatacheck.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace
{

const ResultList *const resultLists[] = { &OK_files, &int_err_files, &not_exists_files, &err_files };

} // namespace

// Null stands for a state that belongs in no list, so a listed record in such a state fails the
// comparison in runDataProblem().
const ResultList *resultListFor(int state)
{
    switch (state) {
    case StateIntact:
        return &OK_files;
    case StateModified:
        return &int_err_files;
    case StateNotFound:
        return &not_exists_files;
    case StateError:
        return &err_files;
    default:
        return nullptr;
    }
}

// Counts by pointer, not by name: two records of the same file count apart.
int timesInResultLists(const IFI *record)
{
    int n = 0;
    for (const ResultList *list : resultLists)
        n += int(std::count(list->begin(), list->end(), record));
    return n;
}

QString runDataProblem()
{
    std::unordered_map<const IFI *, int> listed;
    uint64_t count = 0, size = 0;
    for (const ResultList *list : resultLists) {
        for (const IFI *record : *list) {
            // operator[] starts a new record at 0, so a record listed twice ends at 2 and is
            // reported below.
            ++listed[record];
            ++count;
            size += uint64_t(record->size);
            if (resultListFor(record->state.load()) != list)
                return QStringLiteral("%1 (state %2) is in the wrong list")
                    .arg(QFile::decodeName(record->fileName))
                    .arg(record->state.load());
        }
    }
    size_t known = 0;
    for (const IFI *record : files) {
        const auto found = listed.find(record);
        const int times = found == listed.end() ? 0 : found->second;
        // Counts records, not listings, to be compared with the number of distinct listed records.
        known += times ? 1 : 0;
        const int state = record->state.load();
        if (state < StateNotVerified || state > StateError)
            return QStringLiteral("%1 has state %2").arg(QFile::decodeName(record->fileName)).arg(state);
        // Relies on the order of the state values: those from StateIntact up are results and need
        // exactly one listing, those below need none.
        const bool final = state >= StateIntact;
        if (times != (final ? 1 : 0))
            return QStringLiteral("%1 in state %2 is in %3 result lists")
                .arg(QFile::decodeName(record->fileName))
                .arg(state)
                .arg(times);
        if (state == StateError && record->error == 0)
            return QStringLiteral("%1 in state 5 without errno").arg(QFile::decodeName(record->fileName));
        if ((state == StateIntact || state == StateModified) && !record->curSum)
            return QStringLiteral("%1 hashed without a sum").arg(QFile::decodeName(record->fileName));
    }
    // With 5 distinct records listed and 4 of them met in files, 1 is reported as pointing
    // outside.
    if (known != listed.size())
        return QStringLiteral("%1 result list entries point outside files").arg(listed.size() - known);
    if (count_checked != count)
        return QStringLiteral("count_checked %1, result lists hold %2").arg(count_checked).arg(count);
    if (size_checked != size)
        return QStringLiteral("size_checked %1, listed records sum to %2").arg(size_checked).arg(size);
    return QString();
}
