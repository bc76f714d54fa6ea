#pragma once

// Figures of this process.

// Threads of this process, from /proc/self/task. A thread that has returned may
// take the system a moment to remove, so compare counts with QTRY_COMPARE.
int threadCount();

// Peak resident set of this process so far, in MiB.
double peakRssMiB();

// Virtual memory this process maps now, in bytes (the size RLIMIT_AS counts),
// from /proc/self/statm; 0 when it cannot be read.
unsigned long long addressSpaceInUse();

// Descriptors this process holds open now, from /proc/self/fd (the listing's own
// included, so compare counts taken the same way).
int openDescriptors();
