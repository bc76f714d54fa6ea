#pragma once

#include "engine/run/handoff.h"

#include <QMutex>

// Holds one of the run data's mutexes for a scope, like QMutexLocker. Under
// ThreadSanitizer it also announces the lock and the unlock: a contended QMutex
// waits inside Qt's library, which is not instrumented, so the sanitizer would
// otherwise miss the ordering and report the guarded data as raced.
class RunLock
{
public:
    explicit RunLock(QMutex *mutex)
        : mutex(mutex)
    {
        mutex->lock();
        receiveHandOff(mutex);
    }
    ~RunLock()
    {
        announceHandOff(mutex);
        mutex->unlock();
    }
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;

private:
    QMutex *mutex;
};
