#pragma once

// Number of verification workers: one more than the number on the last
// "processor : N" line of /proc/cpuinfo; 1 when the file cannot be read or has
// no such line. Never less than 1, and never more than the processors this
// process may run on (its affinity mask).
int cpuCount();
// The same, read from the given file.
int cpuCount(const char *cpuinfoPath);
// The number of processors in this process's affinity mask; 0 when unknown.
int usableProcessors();
