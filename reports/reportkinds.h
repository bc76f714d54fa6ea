#pragma once

#include "engine/cancel.h"

// Every kind of report in one row, in the order in which a run writes them: its
// option on the command line, its name in the window's messages and its
// writer. A new report format is one row here and its writer.
enum ReportKind : int { ReportKindText, ReportKindHtml, ReportKindXml, reportKindCount };

struct ReportKindRow {
    ReportKind kind;
    const char *option; // the command line's "--txt=FILE"
    const char *name; // "text report", translated in the context "GenReportsTask"
    // Writes one complete report (reports.h).
    int (*writer)(const char *path, const CancelFlag *cancel);
};

extern const ReportKindRow reportKinds[reportKindCount];
