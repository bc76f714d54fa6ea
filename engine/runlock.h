#pragma once

#include <QMutex>

#if defined(__SANITIZE_THREAD__)
#define KAVU_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KAVU_TSAN 1
#endif
#endif

#ifdef KAVU_TSAN
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#endif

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
#ifdef KAVU_TSAN
        __tsan_acquire(mutex);
#endif
    }
    ~RunLock()
    {
#ifdef KAVU_TSAN
        __tsan_release(mutex);
#endif
        mutex->unlock();
    }
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;

private:
    QMutex *mutex;
};
