#pragma once

#include "engine/cancel.h"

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
