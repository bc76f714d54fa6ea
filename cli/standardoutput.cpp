/*
 * Prints to standard output and keeps the first failure in two variables that are never reset, so
 * every later printOut() returns false without writing and the query functions go on reporting the
 * same cause.
 */
#include "cli/standardoutput.h"

#include "engine/system/standardstreams.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{

bool failed = false;
int failure = 0;

} // namespace

bool printOut(const QByteArray &text)
{
    if (failed)
        return false;
    if (standardStreamWasClosed(STDOUT_FILENO)) {
        // What stands in its place is /dev/null: the text would be lost unsaid.
        failed = true;
        failure = EBADF;
        return false;
    }
    errno = 0;
    if (fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size())
        || fflush(stdout) != 0) {
        failed = true;
        // errno was cleared before the write, so a failure that sets none is kept as EIO, not 0.
        failure = errno ? errno : EIO;
    }
    return !failed;
}

bool outputFailed()
{
    return failed;
}

int outputError()
{
    return failure;
}

bool readerWentAway()
{
    return failed && failure == EPIPE;
}

void endByBrokenPipe()
{
    signal(SIGPIPE, SIG_DFL);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    // While SIGPIPE is blocked, raise() would only leave it pending and return.
    pthread_sigmask(SIG_UNBLOCK, &pipeOnly, nullptr);
    raise(SIGPIPE);
    _Exit(128 + SIGPIPE); // not reached
}
