/*
 * Arms a one-shot POSIX timer whose SIGALRM handler prints a prepared message and aborts the
 * process. The constructor builds the message, installs the handler and starts the timer, in that
 * order; the destructor disarms it by deleting the timer.
 */
#include "support/hangguard.h"

#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace
{

// Runs on whichever thread the signal meets: only async-signal-safe calls.
void onExpiry(int, siginfo_t *info, void *)
{
    // Only a timer's signal carries a message pointer; a SIGALRM from elsewhere aborts without a
    // text.
    if (info->si_code == SI_TIMER && info->si_value.sival_ptr) {
        const char *message = static_cast<const char *>(info->si_value.sival_ptr);
        (void)!::write(STDERR_FILENO, message, strlen(message));
    }
    abort();
}

void installHandler()
{
    // The handler is shared by the whole process, so nested guards install it once and differ only
    // in the pointer their timers carry.
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {
        };
        action.sa_sigaction = onExpiry;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGALRM, &action, nullptr) != 0)
            qFatal("hang guard: sigaction: %s", strerror(errno));
    });
}

} // namespace

HangGuard::HangGuard(int seconds, const char *what)
{
    const int limit = scaled(seconds);
    QByteArray guarded = what ? QByteArray(what) : QByteArray(QTest::currentTestFunction());
    if (!what && QTest::currentDataTag())
        guarded += QByteArray("(") + QTest::currentDataTag() + ")";
    // Formatted now because the handler may not call snprintf. The timer keeps a pointer into this
    // object, which therefore must not move.
    snprintf(message, sizeof message, "hang guard: '%s' still running after %d s: hung\n",
        guarded.isEmpty() ? "the test" : guarded.constData(), limit);

    installHandler();
    struct sigevent event {
    };
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    event.sigev_value.sival_ptr = message;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0)
        qFatal("hang guard: timer_create: %s", strerror(errno));
    struct itimerspec when {
    };
    // it_interval stays zero, so the timer fires once.
    when.it_value.tv_sec = limit;
    if (timer_settime(timer, 0, &when, nullptr) != 0)
        qFatal("hang guard: timer_settime: %s", strerror(errno));
}

HangGuard::~HangGuard()
{
    timer_delete(timer);
}

bool HangGuard::sanitized()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

bool HangGuard::threadSanitized()
{
#if defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

int HangGuard::scaled(int seconds)
{
    // Text that is no number reads as 0 and is raised to 1, so the variable can lengthen a limit
    // but not shorten it.
    if (const char *extra = getenv("KAVU_STRESS_TIME_SCALE"))
        return int(seconds * std::max(1.0, atof(extra)));
    // Under a sanitizer 60 gives 300 and 200 gives 580, while 700 stays 700 because the cap does
    // not cut below the given time.
    return sanitized() ? std::min(seconds * 5, std::max(seconds, 580)) : seconds;
}
