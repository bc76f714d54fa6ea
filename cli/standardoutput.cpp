#include "cli/standardoutput.h"

#include <cstdio>

namespace
{

bool failed = false;

} // namespace

bool printOut(const QByteArray &text)
{
    if (failed)
        return false;
    if (fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size())
        || fflush(stdout) != 0)
        failed = true;
    return !failed;
}

bool outputFailed()
{
    return failed;
}
