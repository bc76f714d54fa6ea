#include "cli/standardoutput.h"

#include <cerrno>
#include <cstdio>

namespace
{

bool failed = false;
int failure = 0;

} // namespace

bool printOut(const QByteArray &text)
{
    if (failed)
        return false;
    errno = 0;
    if (fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size())
        || fflush(stdout) != 0) {
        failed = true;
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
