#include "engine/system/cpucount.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>

namespace
{

// Matches the scanf pattern "processor : %d" at the start of line: the blanks
// around the colon may be any white space or none.
bool scanProcessorLine(const char *line, long *number)
{
    static const char keyword[] = "processor";
    if (strncmp(line, keyword, sizeof keyword - 1) != 0)
        return false;
    const char *p = line + sizeof keyword - 1;
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p++ != ':')
        return false;
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char *digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (!isdigit(static_cast<unsigned char>(*digits)))
        return false;
    *number = strtol(p, nullptr, 10);
    return true;
}

} // namespace

int cpuCount(const char *cpuinfoPath)
{
    FILE *file = fopen(cpuinfoPath, "re");
    if (!file)
        return 1;
    long last = 0;
    char *line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, file) >= 0) {
        long number;
        if (scanProcessorLine(line, &number))
            last = number;
    }
    free(line);
    fclose(file);
    // A negative or absurd number must not leave the verification without
    // workers (it would never end) or overflow.
    if (last < 0)
        return 1;
    if (last >= INT_MAX)
        return INT_MAX;
    return int(last) + 1;
}

int usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

int cpuCount()
{
    return cpuCount("/proc/cpuinfo");
}

int processorsToRunOn()
{
    const int usable = usableProcessors();
    return usable > 0 ? usable : cpuCount();
}
