#pragma once

// Announces to ThreadSanitizer an ordering between two threads that is made
// inside Qt: a contended QMutex, a queued signal through the event queue,
// QThread::finished() and QThread::wait(). Qt's libraries are not instrumented,
// so the sanitizer does not see these orderings and would report the data they
// guard as raced. The handing thread calls announceHandOff(token) after its last
// access to the data, the receiving thread receiveHandOff(token) once Qt has
// told it so and before its first access; token is any address both know. In
// other builds both do nothing.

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

inline void announceHandOff([[maybe_unused]] const void *token)
{
#ifdef KAVU_TSAN
    __tsan_release(const_cast<void *>(token));
#endif
}

inline void receiveHandOff([[maybe_unused]] const void *token)
{
#ifdef KAVU_TSAN
    __tsan_acquire(const_cast<void *>(token));
#endif
}
