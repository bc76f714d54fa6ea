#include "engine/threadwake.h"

#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <vector>

namespace
{

struct Reader {
    pthread_t thread;
    const CancelFlag *cancel; // null: a free slot
};

// Slots are reused, so the registry stays as small as the number of readers
// that ever ran at once.
std::mutex registryMutex;
std::vector<Reader> &registry()
{
    static std::vector<Reader> readers;
    return readers;
}

extern "C" void ignoreWake(int) { }

void installHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action = {};
        action.sa_handler = ignoreWake;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: the interrupted call returns EINTR
        sigaction(wakeSignal(), &action, nullptr);
    });
}

} // namespace

int wakeSignal()
{
    return SIGURG;
}

WakeableIo::WakeableIo(const CancelFlag *cancel)
    : cancel(cancel)
    , slot(0)
{
    if (!cancel)
        return;
    installHandler();
    std::lock_guard<std::mutex> lock(registryMutex);
    std::vector<Reader> &readers = registry();
    for (slot = 0; slot < readers.size(); ++slot) {
        if (!readers[slot].cancel)
            break;
    }
    if (slot == readers.size())
        readers.push_back({});
    readers[slot] = { pthread_self(), cancel };
}

WakeableIo::~WakeableIo()
{
    if (!cancel)
        return;
    std::lock_guard<std::mutex> lock(registryMutex);
    registry()[slot].cancel = nullptr;
}

void wakeReaders(const CancelFlag *cancel)
{
    if (!cancel)
        return;
    // Under the lock no registered thread can unregister and end, so every
    // thread signalled here is alive.
    std::lock_guard<std::mutex> lock(registryMutex);
    for (const Reader &reader : registry()) {
        if (reader.cancel == cancel)
            pthread_kill(reader.thread, wakeSignal());
    }
}
