#pragma once

#include "engine/ifi.h"
#include "engine/run/recordlist.h"
#include "engine/system/cancel.h"

#include <QMutex>

#include <atomic>
#include <cstdint>

using IFIList = RecordList<IFI *>;
using ResultList = RecordList<const IFI *>;

// The three mutexes of the run data. The verification step names them as its
// own static members (VerTask::filesMutex is a reference to this one) for the
// window's code; plain code and the command line use RunMutexes:: and need no
// window header. No code holds two of them at once.
struct RunMutexes {
    static QMutex filesMutex; // files_it, hand-over and write-back of records
    static QMutex reportMutex; // the four result lists
    static QMutex statMutex; // the four counters
};

// The records of the current run, owned; changed only while no worker runs.
extern IFIList files;
// Next record to hand to a worker; guarded by RunMutexes::filesMutex while workers run.
extern IFIList::iterator files_it;
// Records handed out since files_it was set to the start of files; written
// under RunMutexes::filesMutex, read without it by the read-ahead.
extern std::atomic<uint64_t> files_taken;
// Outcome lists, guarded by RunMutexes::reportMutex; they point into files.
// Published names, kept as they stand: int_err_files holds the modified records.
extern ResultList OK_files;
extern ResultList int_err_files;
extern ResultList not_exists_files;
extern ResultList err_files;
// The result list of the records in state, or null for a state that is no outcome:
// one of the four above, or, for an outcome of the state table that has none of
// them, a list of its own that only this gives.
ResultList *resultListOf(int state);
// Counters, guarded by RunMutexes::statMutex.
extern uint64_t total_size;
extern uint64_t total_count;
extern uint64_t size_checked;
extern uint64_t count_checked;

void resetCounters();
// Empties every result list.
void clearResults();
// Zeroes the counters, empties the result lists, destroys every record of files.
void resetAll();
// Measures every record and stores the totals under RunMutexes::statMutex. The totals
// are stored only when the walk completed; returns false when cancel stopped it.
bool calcTotals(const CancelFlag *cancel = nullptr);
