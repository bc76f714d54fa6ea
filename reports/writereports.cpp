#include "reports/reports.h"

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
        int result = job.writer(job.path, cancel);
        if (result == -2)
            return -2;
        if (result != 0) {
            failures.push_back({ job.path, errno });
            verdict = -1;
        }
    }
    return verdict;
}
