/*
 * Runs the requested writers one after another and merges their results into one verdict, keeping
 * a path and errno for each failure.
 */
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
    int verdict = ReportWritten;
    for (const Job &job : jobs) {
        if (!job.path)
            continue;
        if (isCancelled(cancel))
            return ReportCancelled;
        // Out of memory, the report is not written, as for any other failure.
        int result = ReportFailed;
        // If memory runs out inside the writer, the assignment never happens and result is still
        // ReportFailed.
        if (!withoutRunningOutOfMemory([&] { result = job.writer(job.path, cancel); }))
            errno = ENOMEM;
        // A cancel outranks earlier failures, though their entries stay in failures.
        if (result == ReportCancelled)
            return ReportCancelled;
        if (result != ReportWritten) {
            failures.push_back({ job.path, errno });
            verdict = ReportFailed;
        }
    }
    return verdict;
}
