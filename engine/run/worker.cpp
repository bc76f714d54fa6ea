#include "engine/run/worker.h"

#include "engine/ifi.h"
#include "engine/run/readahead.h"
#include "engine/rundata.h"
#include "engine/system/outofmemory.h"

#include "engine/run/runlock.h"
#include "engine/run/workerthreads.h"

#include <new>

namespace
{

// Checks the record at files_it; false when there is none left.
bool verifyNextRecord(const CancelFlag *cancel)
{
    IFI copy;
    IFI *record;
    {
        RunLock lock(&RunMutexes::filesMutex);
        if (files_it == files.end())
            return false;
        record = *files_it;
        ++files_it;
        files_taken.store(files_taken.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (record->handOver(&copy))
            return true;
    }

    copy.check(cancel);
    if (copy.state.load() == StateVerifying)
        return false; // cancelled mid-file: the record stays in state 1

    {
        RunLock lock(&RunMutexes::filesMutex);
        record->takeResult(&copy);
    }
    {
        RunLock lock(&RunMutexes::statMutex);
        size_checked += uint64_t(copy.size);
        ++count_checked;
    }
    {
        RunLock lock(&RunMutexes::reportMutex);
        record->addToResults();
    }
    return true;
}

} // namespace

void verifyWorkerLoop(const CancelFlag *cancel)
{
    // Out of memory, a worker stops; the record it held stays in state 1 and
    // the run is reported as failed.
    withoutRunningOutOfMemory([cancel] {
        while (!isCancelled(cancel) && !ranOutOfMemory() && verifyNextRecord(cancel)) { }
    });
}

std::unique_ptr<ReadAhead> beginVerification(
    const CancelFlag *cancel, const std::function<int()> &startWorkers)
{
    files_it = files.begin();
    files_taken.store(0);
    startWorkers();
    return std::unique_ptr<ReadAhead>(new (std::nothrow) ReadAhead(cancel));
}

bool runVerification(int workers, const CancelFlag *cancel)
{
    const auto work = [cancel] { verifyWorkerLoop(cancel); };
    WorkerThreads threads;
    int started = 0;
    const std::unique_ptr<ReadAhead> readAhead
        = beginVerification(cancel, [&] { return started = threads.start(workers > 1 ? workers : 1, work); });
    if (started == 0)
        work(); // no thread could be created: verify on this one
    threads.join(cancel);
    return !isCancelled(cancel) && !ranOutOfMemory();
}
