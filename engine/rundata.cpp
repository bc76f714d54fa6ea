#include "engine/rundata.h"

#include "engine/run/outcome.h"
#include "engine/run/parallel.h"
#include "engine/run/runlock.h"

#include <atomic>
#include <malloc.h>
#include <map>
#include <new>

IFIList files;
IFIList::iterator files_it;
std::atomic<uint64_t> files_taken { 0 };
ResultList OK_files;
ResultList int_err_files;
ResultList not_exists_files;
ResultList err_files;
uint64_t total_size = 0;
uint64_t total_count = 0;
uint64_t size_checked = 0;
uint64_t count_checked = 0;

QMutex RunMutexes::filesMutex;
QMutex RunMutexes::reportMutex;
QMutex RunMutexes::statMutex;

namespace
{

// The four lists the run data names, by state.
ResultList *namedResultList(int state)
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

// One list for each outcome of the state table that has none of the four: all made
// at the first use, so that a lookup never changes the map while workers append.
std::map<int, ResultList> &laterResultLists()
{
    static std::map<int, ResultList> lists = [] {
        std::map<int, ResultList> made;
        for (const StateRow &row : stateRows()) {
            if (row.outcome && !namedResultList(row.state))
                made[row.state];
        }
        return made;
    }();
    return lists;
}

} // namespace

ResultList *resultListOf(int state)
{
    if (ResultList *named = namedResultList(state))
        return named;
    std::map<int, ResultList> &later = laterResultLists();
    const auto found = later.find(state);
    return found == later.end() ? nullptr : &found->second;
}

void resetCounters()
{
    total_size = 0;
    size_checked = 0;
    total_count = 0;
    count_checked = 0;
}

void clearResults()
{
    OK_files.clear();
    int_err_files.clear();
    not_exists_files.clear();
    err_files.clear();
    for (auto &later : laterResultLists())
        later.second.clear();
}

void resetAll()
{
    resetCounters();
    clearResults();
    // A record is a few allocations apart from those of its neighbours, so one
    // thread freeing a long list mostly waits for memory; several wait together.
    try {
        parallelIteratorChunks(
            files.begin(), files.end(), files.size(), 20000, 4096, [] { return 0; },
            [](int, IFIList::iterator first, IFIList::iterator last, size_t) {
                for (; first != last; ++first)
                    delete *first;
            });
    } catch (const std::bad_alloc &) {
        // No thread could be prepared, so no record is freed yet.
        for (IFI *record : files)
            delete record;
    }
    files.clear();
    // Freed by several threads at once, the records' memory lies in the arenas'
    // free lists in no order, and the next run's records would be handed out
    // from it scattered: a sort by name, which reads every record's name, then
    // takes twice as long. Trimming merges the free chunks, so the next list is
    // laid out in its order again.
    malloc_trim(0);
}

bool calcTotals(const CancelFlag *cancel)
{
    {
        RunLock lock(&RunMutexes::statMutex);
        total_size = 0;
    }
    // Every record is measured on its own, so the stat calls of a long list are
    // spread over the processors; the sum is the same as in list order.
    std::atomic<uint64_t> sum(0);
    parallelIteratorChunks(
        files.begin(), files.end(), files.size(), 20000, 4096, [] { return 0; },
        [&](int, IFIList::iterator first, IFIList::iterator last, size_t) {
            uint64_t part = 0;
            for (size_t i = 0; first != last; ++first, ++i) {
                if ((i & 255) == 0 && isCancelled(cancel))
                    return;
                part += uint64_t((*first)->readSize());
            }
            sum += part;
        });
    if (isCancelled(cancel))
        return false;
    RunLock lock(&RunMutexes::statMutex);
    total_size = sum;
    total_count = files.size();
    return true;
}
