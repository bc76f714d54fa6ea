#pragma once

// Number of verification workers: one more than the number on the last
// "processor : N" line of /proc/cpuinfo; 1 when the file cannot be read or has
// no such line. Never less than 1.
int cpuCount();
// The same, read from the given file.
int cpuCount(const char *cpuinfoPath);
