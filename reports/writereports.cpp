#include "reports/reports.h"

#include "engine/outofmemory.h"

#include <cerrno>

int writeReports(const char *txtPath, const char *htmlPath, const char *xmlPath,
    std::vector<ReportFailure> &failures, const CancelFlag *cancel)
{
    struct Job {
        const char *path;
        int (*writer)(const char *, const CancelFlag *);
    };
    const Job jobs[]
        = { { txtPath, writeTextReport }, { htmlPath, writeHtmlReport }, { xmlPath, writeXmlReport } };
    int verdict = 0;
    for (const Job &job : jobs) {
        if (!job.path)
            continue;
        if (isCancelled(cancel))
            return -2;
        // Out of memory, the report is not written, as for any other failure.
        int result = -1;
        if (!withoutRunningOutOfMemory([&] { result = job.writer(job.path, cancel); }))
            errno = ENOMEM;
        if (result == -2)
            return -2;
        if (result != 0) {
            failures.push_back({ job.path, errno });
            verdict = -1;
        }
    }
    return verdict;
}
