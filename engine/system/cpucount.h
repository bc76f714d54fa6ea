#pragma once

// Number of the window's verification workers: one more than the number on
// the last "processor : N" line of /proc/cpuinfo; 1 when the file cannot be
// read or has no such line. Never less than 1. The affinity mask does not
// count: the machine's processors do.
int cpuCount();
// The same, read from the given file.
int cpuCount(const char *cpuinfoPath);
// The number of processors in this process's affinity mask; 0 when unknown.
int usableProcessors();
// The command line's default number of workers: the processors this process
// may run on, as nproc counts them; cpuCount() when that is unknown.
int processorsToRunOn();
