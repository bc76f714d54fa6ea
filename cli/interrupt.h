#pragma once

#include "engine/system/cancel.h"

// The cancel flag of this process's run, raised by SIGINT, SIGTERM and SIGHUP. The
// handlers only store into it; the loader, the filter, the workers and the
// report writers poll it and stop at their next safe point.
CancelFlag &interruptFlag();
void installInterruptHandlers();
inline bool interrupted()
{
    return isCancelled(&interruptFlag());
}
