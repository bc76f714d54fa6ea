#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Ends a stress test that hangs: unless it is destroyed within the given time, its
// thread reports what it guarded and aborts the process with qFatal, so that the
// test fails with a message instead of waiting for CTest's timeout. Sanitizer
// builds run several times slower and get five times the time (see scaled());
// KAVU_STRESS_TIME_SCALE sets the factor instead.
class StressWatchdog
{
public:
    StressWatchdog(int seconds, const char *what)
        : guarded(what)
        , thread([this, limit = std::chrono::seconds(scaled(seconds))] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!disarmed.wait_for(lock, limit, [this] { return done; }))
                qFatal("watchdog: '%s' still running after %lld s: hung", guarded.c_str(),
                    static_cast<long long>(limit.count()));
        })
    {
    }
    ~StressWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        disarmed.notify_all();
        thread.join();
    }
    StressWatchdog(const StressWatchdog &) = delete;
    StressWatchdog &operator=(const StressWatchdog &) = delete;

    static bool sanitized()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        return true;
#else
        return false;
#endif
    }

    static bool threadSanitized()
    {
#if defined(__SANITIZE_THREAD__)
        return true;
#else
        return false;
#endif
    }

    // Under sanitizers at most 580 s, so that the watchdog speaks before CTest's
    // 600 s timeout kills the test without a word.
    static int scaled(int seconds)
    {
        if (const char *extra = getenv("KAVU_STRESS_TIME_SCALE"))
            return int(seconds * std::max(1.0, atof(extra)));
        return sanitized() ? std::min(seconds * 5, std::max(seconds, 580)) : seconds;
    }

private:
    std::string guarded;
    std::mutex mutex;
    std::condition_variable disarmed;
    bool done = false;
    std::thread thread;
};
