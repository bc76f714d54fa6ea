#include "engine/system/threadwake.h"

#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <vector>

namespace
{

struct Reader {
    pthread_t thread;
    const CancelFlag *cancel; // null: a free slot
    int attached; // a descriptor a wake diverts, or -1
    bool diverted;
};

sigset_t wakeOnly()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, wakeSignal());
    return set;
}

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
        // An interrupted read or write starts again, on the diverted descriptor
        // after a cancel and on the same file after a wake from elsewhere; what
        // the kernel does not restart fails with EINTR and is retried.
        action.sa_flags = SA_RESTART;
        sigaction(wakeSignal(), &action, nullptr);
    });
}

// A descriptor that reads as end of file and takes every write: /dev/null, or
// where that cannot be opened (a chroot without /dev), a pipe whose write end
// is closed, which fails writes. Kept open for the life of the process.
int endOfFile()
{
    static const int fd = [] {
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0)
            return null;
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return -1;
        close(ends[1]);
        return ends[0];
    }();
    return fd;
}

void divert(Reader &reader)
{
    if (reader.attached < 0 || reader.diverted)
        return;
    const int source = endOfFile();
    reader.diverted = source >= 0 && dup3(source, reader.attached, O_CLOEXEC) >= 0;
}

} // namespace

int wakeSignal()
{
    return SIGURG;
}

void blockWakeSignal()
{
    const sigset_t wake = wakeOnly();
    pthread_sigmask(SIG_BLOCK, &wake, nullptr);
}

WakeableIo::WakeableIo(const CancelFlag *cancel)
    : cancel(cancel)
    , slot(0)
    , wakeWasBlocked(false)
{
    if (!cancel)
        return;
    installHandler();
    const sigset_t wake = wakeOnly();
    sigset_t before;
    if (pthread_sigmask(SIG_UNBLOCK, &wake, &before) == 0)
        wakeWasBlocked = sigismember(&before, wakeSignal()) == 1;
    std::lock_guard<std::mutex> lock(registryMutex);
    std::vector<Reader> &readers = registry();
    for (slot = 0; slot < readers.size(); ++slot) {
        if (!readers[slot].cancel)
            break;
    }
    if (slot == readers.size())
        readers.push_back({});
    readers[slot] = { pthread_self(), cancel, -1, false };
}

WakeableIo::~WakeableIo()
{
    if (!cancel)
        return;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        registry()[slot].cancel = nullptr;
    }
    if (wakeWasBlocked) {
        const sigset_t wake = wakeOnly();
        pthread_sigmask(SIG_BLOCK, &wake, nullptr);
    }
}

void WakeableIo::attach(int fd)
{
    if (!cancel)
        return;
    std::lock_guard<std::mutex> lock(registryMutex);
    Reader &reader = registry()[slot];
    reader.attached = fd;
    reader.diverted = false;
    // A wake that came before the attach found nothing to divert: a cancel
    // already raised diverts at once, so the hash does not start on the file.
    if (isCancelled(cancel))
        divert(reader);
}

bool WakeableIo::detach()
{
    if (!cancel)
        return false;
    std::lock_guard<std::mutex> lock(registryMutex);
    Reader &reader = registry()[slot];
    const bool diverted = reader.diverted;
    reader.attached = -1;
    reader.diverted = false;
    return diverted;
}

void wakeReaders(const CancelFlag *cancel)
{
    if (!cancel)
        return;
    // Under the lock no registered thread can unregister and end, nor detach
    // and close its descriptor, so every thread signalled here is alive and
    // every descriptor diverted is still the one it reads.
    std::lock_guard<std::mutex> lock(registryMutex);
    for (Reader &reader : registry()) {
        if (reader.cancel != cancel)
            continue;
        divert(reader);
        pthread_kill(reader.thread, wakeSignal());
    }
}
