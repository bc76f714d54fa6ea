/*
 * A process-wide atomic flag, set from any thread, stays raised until cleared; duplicateString()
 * throws without setting it.
 */
#include "engine/system/outofmemory.h"

#include <atomic>
#include <cstring>

namespace
{

std::atomic<bool> exhausted { false };

} // namespace

void noteOutOfMemory()
{
    exhausted.store(true);
}

bool ranOutOfMemory()
{
    return exhausted.load();
}

void clearOutOfMemory()
{
    exhausted.store(false);
}

char *duplicateString(const char *text)
{
    char *copy = strdup(text);
    if (!copy)
        throw std::bad_alloc();
    return copy;
}
