#pragma once

#include "engine/system/cancel.h"
#include "engine/system/replacingfile.h"
#include "reports/reportheader.h"
#include "reports/reportkinds.h"

#include <string>
#include <vector>

// The report writers. Each reads the four result lists (no lock: no worker exists while
// reports are written) and writes one complete report where fopen(path, "w") would,
// replacing the file there only once the report is complete wherever a temporary file
// beside it can take its place (see ReplacingFile). Return values (ReportResult):
//   ReportWritten    the report is at path;
//   ReportFailed     it could not be written, errno tells why; path keeps its previous
//                    content, but for a report written in place;
//   ReportCancelled  cancel was raised (checked between records); the same holds for path.
int writeTextReport(const char *path, const CancelFlag *cancel = nullptr);
int writeHtmlReport(const char *path, const CancelFlag *cancel = nullptr);
int writeXmlReport(const char *path, const CancelFlag *cancel = nullptr);

struct ReportRequest {
    ReportKind kind;
    const char *path;
};

struct ReportFailure {
    ReportKind kind;
    std::string path;
    int error; // errno
};

// The reports whose path is not null, in the order of reportKinds.
std::vector<ReportRequest> chosenReports(const char *txtPath, const char *htmlPath, const char *xmlPath);

// Writes each report of reports in turn. A report that fails is added to failures and
// the others are still written; cancel stops at once. Returns ReportWritten when all
// were written, ReportFailed when any failed, ReportCancelled when cancelled.
int writeReports(const std::vector<ReportRequest> &reports, std::vector<ReportFailure> &failures,
    const CancelFlag *cancel = nullptr);
