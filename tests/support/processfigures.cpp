/*
 * Reads figures of the running process from /proc and getrusage().
 */
#include "support/processfigures.h"

#include <QDir>
#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

int threadCount()
{
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

double peakRssMiB()
{
    struct rusage usage {
    };
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so 204800 becomes 200.
    return double(usage.ru_maxrss) / 1024.0;
}

unsigned long long addressSpaceInUse()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The first field is the total size in pages; a missing or unreadable one becomes 0.
    const qint64 pages = statm.readAll().split(' ').value(0).toLongLong();
    return pages > 0 ? (unsigned long long)(pages) * (unsigned long long)(sysconf(_SC_PAGESIZE)) : 0;
}

int openDescriptors()
{
    // System keeps links to pipes and sockets in the listing, since their targets are no paths
    // that exist.
    return int(
        QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}
