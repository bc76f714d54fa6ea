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
    // No SA_RESTART: a read that blocks on this thread fails with EINTR and its
    // reader sees the raised flag; the readers on other threads are woken by
    // the waits of the run (wakeReaders).
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed ssh session ends the run as cleanly as Ctrl-C.
    sigaction(SIGHUP, &action, nullptr);
    // A reader of standard output that went away is a failed write, not death.
    signal(SIGPIPE, SIG_IGN);
}
