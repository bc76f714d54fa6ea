/*
 * Workers share one cursor over the global records: each takes a record under filesMutex, checks
 * its own copy with no lock held, then stores the outcome. The three mutexes are taken one after
 * another, never nested, so they cannot deadlock here.
 */
#include "engine/worker.h"

#include "engine/ifi.h"
#include "engine/rundata.h"

#include "engine/runlock.h"
#include "engine/workerthreads.h"

void verifyWorkerLoop(const CancelFlag *cancel)
{
    for (;;) {
        if (isCancelled(cancel))
            return;
        IFI copy;
        IFI *record;
        {
            RunLock lock(&RunMutexes::filesMutex);
            if (files_it == files.end())
                return;
            record = *files_it;
            ++files_it;
            // The cursor has already moved on, so no worker of this run meets a skipped record
            // again.
            if (record->handOver(&copy))
                continue;
        }

        copy.check(cancel);
        if (copy.state.load() == StateVerifying)
            return; // cancelled mid-file: the record stays in state 1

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
    }
}

bool runVerification(int workers, const CancelFlag *cancel)
{
    // Needs no lock, as the workers start only afterwards.
    files_it = files.begin();
    runOnThreads(workers, [cancel] { verifyWorkerLoop(cancel); });
    return !isCancelled(cancel);
}
