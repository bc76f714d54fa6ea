#pragma once

#include "engine/system/cancel.h"

#include <QString>

// Every kind of report in one row, in the order in which a run writes them: its
// option on the command line, its name in the window's messages, its saved
// settings and its writer. A new report format is one row here and its writer
// (and its controls in the window's form).
enum ReportKind : int { ReportKindText, ReportKindHtml, ReportKindXml, reportKindCount };

struct ReportKindRow {
    ReportKind kind;
    const char *option; // the command line's "--txt=FILE"
    const char *name; // "text report", translated in the context "GenReportsTask"
    const QString *pathKey; // the saved path (SettingsKey)
    const QString *chosenKey; // whether it is written (SettingsKey)
    const char *defaultFile; // the path before anything was saved, in the working directory
    // Writes one complete report (reports.h).
    int (*writer)(const char *path, const CancelFlag *cancel);
};

extern const ReportKindRow reportKinds[reportKindCount];
