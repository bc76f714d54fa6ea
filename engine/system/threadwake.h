#pragma once

#include "engine/system/cancel.h"

// Some files pass the regular-file test but block in read() until something
// happens (kernel interfaces that wait for events), and a FIFO whose reader
// stalls blocks a write. A cancel flag alone cannot stop a thread blocked
// there, nor a read inside a library that knows no flag. So a thread that
// reads or writes a descriptor for a cancellable run registers for the time
// of that I/O and attaches the descriptor; whoever raises the run's flag also
// wakes the registered threads: each attached descriptor is first pointed at
// /dev/null (dup3 keeps its number), then the thread gets the wake signal.
// The interrupted call starts again (SA_RESTART) or fails with EINTR and is
// retried, and either way meets /dev/null: reads find end of file, writes go
// nowhere. What a diverted descriptor gave is not the file's and is dropped.
//
// The wake signal is blocked in every thread (blockWakeSignal() at the start
// of a program, before any thread exists) except during registered I/O, so a
// wake signal sent from outside reaches only calls that restart or retry.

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
    bool wakeWasBlocked;
};

// Diverts the descriptors attached for cancel and interrupts the system call
// of every thread registered for it. A thread may attach just after a wake,
// so a canceller calls this repeatedly (every 100 ms or so) until its threads
// have ended.
void wakeReaders(const CancelFlag *cancel);

// The signal used to wake (SIGURG, whose default action is to do nothing).
int wakeSignal();

// Blocks the wake signal in the calling thread and so in every thread it
// starts later. The programs call it first thing in main().
void blockWakeSignal();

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
