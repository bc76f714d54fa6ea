#pragma once

#include <new>

// Running out of memory ends a run as a failure, never as an abort of the
// process: the code of a run catches std::bad_alloc where its work can be
// abandoned (a thread body, a step), notes it here, and the front end that
// started the run reports the failure.

// Marks the current run as having run out of memory.
void noteOutOfMemory();
// True once the current run ran out of memory.
bool ranOutOfMemory();
// Forgets it, at the start of a run.
void clearOutOfMemory();

// strdup, throwing std::bad_alloc when memory is exhausted, as the rest of a
// run's code reports it; the copy is released with free.
char *duplicateString(const char *text);

// Calls work(); returns false (and notes it) when it ran out of memory.
template <typename Work> bool withoutRunningOutOfMemory(Work work)
{
    try {
        work();
        return true;
    } catch (const std::bad_alloc &) {
        noteOutOfMemory();
        return false;
    }
}
