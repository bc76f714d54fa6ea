/*
 * Picks the reports that were asked for and runs their writers one after another. Both functions
 * go through reportKinds, whose rows stand in the order of the enumerators, so a kind serves as an
 * index.
 */
#include "reports/reports.h"

#include "engine/system/outofmemory.h"

#include <cerrno>

std::vector<ReportRequest> chosenReports(const char *txtPath, const char *htmlPath, const char *xmlPath)
{
    // Indexed by kind, so the order here must be that of ReportKind. With (null, "a.html",
    // "b.xml") the result is the HTML request, then the XML one.
    const char *const paths[reportKindCount] = { txtPath, htmlPath, xmlPath };
    std::vector<ReportRequest> reports;
    for (const ReportKindRow &row : reportKinds) {
        if (paths[row.kind])
            reports.push_back({ row.kind, paths[row.kind] });
    }
    return reports;
}

int writeReports(
    const std::vector<ReportRequest> &reports, std::vector<ReportFailure> &failures, const CancelFlag *cancel)
{
    int verdict = ReportWritten;
    for (const ReportRequest &report : reports) {
        if (isCancelled(cancel))
            return ReportCancelled;
        // Out of memory, the report is not written, as for any other failure.
        int result = ReportFailed;
        if (!withoutRunningOutOfMemory(
                [&] { result = reportKinds[report.kind].writer(report.path, cancel); }))
            errno = ENOMEM;
        if (result == ReportCancelled)
            return ReportCancelled;
        if (result != ReportWritten) {
            // Taken before push_back, whose allocations may change errno.
            const int error = errno;
            failures.push_back({ report.kind, report.path, error });
            verdict = ReportFailed;
        }
    }
    return verdict;
}
