#include "cli/interrupt.h"

#include <csignal>

namespace
{

CancelFlag flag { 0 };
static_assert(CancelFlag::is_always_lock_free, "the signal handler stores into the flag");

extern "C" void raiseFlag(int)
{
    flag.store(1, std::memory_order_relaxed);
}

} // namespace

CancelFlag &interruptFlag()
{
    return flag;
}

void installInterruptHandlers()
{
    struct sigaction action = {};
    action.sa_handler = raiseFlag;
    sigemptyset(&action.sa_mask);
    // Restarted calls: no read of a checked file fails with EINTR because of us.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
