#pragma once

// The consistency of the run data (engine/rundata.h) after a run or an abort.

#include "engine/rundata.h"

#include <QString>

// The result list of a final state, or null for states 0 and 1 and for any
// other value.
const ResultList *resultListFor(int state);

// How many times record stands in the four result lists together.
int timesInResultLists(const IFI *record);

// With no worker running: every record is in state 0 or 1 and in no result
// list, or in a final state and exactly once in the list of that state; every
// list entry is a record of files; the counters are the number and the total
// size of the listed records; an error record has its errno and a hashed one
// its sum. Returns what is wrong, or an empty text.
QString runDataProblem();
