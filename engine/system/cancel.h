#pragma once

#include <atomic>

// Raised by a step's abort(); every thread body polls it at its safe points
// (between lines, records and reads) and returns promptly once it is set.
using CancelFlag = std::atomic<int>;

inline bool isCancelled(const CancelFlag *flag)
{
    return flag && flag->load(std::memory_order_relaxed) != 0;
}
