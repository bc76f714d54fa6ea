#pragma once

#include <ctime>

// Ends a test that hangs: unless the guard is destroyed within the given time,
// the process writes what it guarded to standard error and aborts, so that the
// test fails with a message instead of waiting for CTest's timeout. A POSIX
// timer raises SIGALRM; the guard starts no thread (tests count their threads),
// and guards may nest. what defaults to the running test function and its data
// tag.
//
// Sanitizer builds run several times slower and get five times the time (see
// scaled()); KAVU_STRESS_TIME_SCALE sets the factor instead.
class HangGuard
{
public:
    explicit HangGuard(int seconds, const char *what = nullptr);
    ~HangGuard();
    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;

    static bool sanitized();
    static bool threadSanitized();
    // Under sanitizers at most 580 s, so that the guard speaks before CTest's
    // 600 s timeout kills the test without a word.
    static int scaled(int seconds);

private:
    char message[512];
    timer_t timer {};
};
