#pragma once

#include "engine/system/cancel.h"

#include <functional>
#include <memory>

class ReadAhead;

// The loop of one verification worker over the global run data: takes the
// record at files_it, checks a working copy without a lock, writes the outcome
// back, advances the counters and appends the record to its result list, until
// the cursor reaches the end of files or cancel is raised. A record whose check
// was cancelled mid-file stays in state 1 and is appended to no list.
void verifyWorkerLoop(const CancelFlag *cancel);

// Verifies every record of files with the given number of worker threads
// (at least one) without a window: sets files_it to the start of files, runs
// verifyWorkerLoop on each thread and waits for all of them. Returns false when
// cancel was raised before the workers ended or the run ran out of memory.
bool runVerification(int workers, const CancelFlag *cancel = nullptr);

// Begins a verification of files, for the window's step and runVerification
// alike: the cursor at the first record with none taken yet, then the workers
// (startWorkers returns how many started), then the read-ahead, which comes
// after them so that under a thread limit the workers get the threads. The
// read-ahead runs as long as the returned object lives (none when it could
// not be made).
std::unique_ptr<ReadAhead> beginVerification(
    const CancelFlag *cancel, const std::function<int()> &startWorkers);
