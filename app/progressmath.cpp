/*
 * Turns the run's counters and clock times into a time left and bar positions. Products are formed
 * in 128 bits, and results are clamped before they are narrowed.
 */
#include "app/progressmath.h"

#include <algorithm>

namespace
{

constexpr int64_t msPerDay = 24 * 60 * 60 * 1000;

// elapsed * (total - done) / done without overflow; 0 when done has reached total.
uint64_t projectRemaining(int64_t elapsedMs, uint64_t total, uint64_t done)
{
    if (done >= total)
        return 0;
    // With 60000 ms spent on 300 of 400 bytes, 60000 * 100 / 300 gives 20000 ms. A done of 0 with
    // a total above 0 would divide by zero, so callers must exclude it.
    const unsigned __int128 product = (unsigned __int128)uint64_t(elapsedMs) * (total - done);
    const unsigned __int128 quotient = product / done;
    return quotient > UINT64_MAX ? UINT64_MAX : uint64_t(quotient);
}

} // namespace

int64_t elapsedOfDay(const QTime &start, const QTime &now)
{
    int64_t ms = start.msecsTo(now);
    // Past midnight the difference is negative: 23:59:50 to 00:00:10 gives -86380000, which
    // becomes 20000.
    if (ms < 0)
        ms += msPerDay;
    return ms;
}

int64_t timeLeftMs(
    int64_t elapsedMs, uint64_t totalSize, uint64_t sizeChecked, uint64_t totalCount, uint64_t countChecked)
{
    const uint64_t bySize = projectRemaining(elapsedMs, totalSize, sizeChecked);
    const uint64_t byCount = projectRemaining(elapsedMs, totalCount, countChecked);
    // The result is 0 as soon as either counter reaches its total.
    return int64_t(std::min<uint64_t>(std::min(bySize, byCount), msPerDay - 1000));
}

int progressPermille(uint64_t done, uint64_t total)
{
    const unsigned __int128 value = (unsigned __int128)done * 1000 / total;
    return int(std::min<unsigned __int128>(value, 1000));
}
