#pragma once

#include "engine/cancel.h"

// Some files pass the regular-file test but block in read() until something
// happens (kernel interfaces that wait for events), and a FIFO whose reader
// stalls blocks a write. A cancel flag alone cannot stop a thread blocked
// there; a signal can: a thread that reads or writes files on behalf of a
// cancellable run registers for the time of that I/O, and whoever raises the
// run's flag also wakes its registered threads. The signal's handler is
// installed without SA_RESTART, so the blocked call fails with EINTR, the
// thread sees the raised flag and gives up as cancelled.

//
// A signal does not end a read inside a library that retries interrupted
// reads. For such a read the thread also attaches the descriptor it reads: a
// wake then first points that descriptor at /dev/null (dup3 keeps the number),
// so the retried read, and every later one, finds end of file. What was read
// from a diverted descriptor is not the file's content and is discarded.

// Registers the calling thread for cancel (none when cancel is null) for the
// lifetime of the object.
class WakeableIo
{
public:
    explicit WakeableIo(const CancelFlag *cancel);
    ~WakeableIo();
    WakeableIo(const WakeableIo &) = delete;
    WakeableIo &operator=(const WakeableIo &) = delete;

    // Lets a wake divert fd until detach(), which the thread must call before
    // it closes fd. Only one descriptor is attached at a time.
    void attach(int fd);
    // Returns true when a wake diverted the attached descriptor.
    bool detach();

private:
    const CancelFlag *cancel;
    unsigned slot;
};

// Interrupts the system call of every thread registered for cancel, after
// diverting the descriptors they attached. A wake
// sent just before a thread enters its read is lost, so a canceller calls this
// repeatedly (every 100 ms or so) until its threads have ended.
void wakeReaders(const CancelFlag *cancel);

// The signal used to wake (SIGURG, whose default action is to do nothing).
int wakeSignal();

// Waits for a thread: calls waitFor(100) (true once the thread has ended) until
// it succeeds, waking the readers of cancel before every try. Gives up after
// timeoutMs milliseconds (never when timeoutMs is negative) and returns false.
template <typename WaitFor> bool waitWaking(const CancelFlag *cancel, int timeoutMs, WaitFor waitFor)
{
    for (int waited = 0; timeoutMs < 0 || waited < timeoutMs; waited += 100) {
        wakeReaders(cancel);
        if (waitFor(100))
            return true;
    }
    return false;
}
