/*
 * One process-wide atomic flag, raised by noteOutOfMemory() and kept until clearOutOfMemory(),
 * whichever thread asks.
 */
#include "engine/outofmemory.h"

#include <atomic>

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
