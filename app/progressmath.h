#pragma once

#include <QTime>

#include <cstdint>

// Milliseconds from start to now as a clock of one day shows them (wraps at 24 h).
int64_t elapsedOfDay(const QTime &start, const QTime &now);

// Estimated milliseconds left, the smaller of the estimates by size and by count,
// clamped to what an hh:mm:ss clock can show (0 .. 23:59:59).
int64_t timeLeftMs(
    int64_t elapsedMs, uint64_t totalSize, uint64_t sizeChecked, uint64_t totalCount, uint64_t countChecked);

// done * 1000 / total, for a bar of range 0..1000; total must not be 0.
int progressPermille(uint64_t done, uint64_t total);
