#pragma once

#include "engine/system/cancel.h"
#include "engine/system/replacingfile.h"
#include "reports/reportheader.h"
#include "reports/reportkinds.h"

#include <string>
#include <vector>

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
