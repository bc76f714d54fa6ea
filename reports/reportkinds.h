#pragma once

#include "engine/system/cancel.h"

#include <QString>

// Every kind of report in one row, in the order in which a run writes them: its
// option on the command line and the names of its controls in the window, its
// name in the window's messages, its saved settings and its writer. A new report
// format is its enumerator, its writer's declaration, its row (reportkinds.cpp,
// where its settings keys are defined too), its writer's file in sources.cmake
// and its controls in the window's form.
enum ReportKind : int { ReportKindText, ReportKindHtml, ReportKindXml, reportKindCount };

struct ReportKindRow {
    ReportKind kind;
    // The command line's "--txt=FILE"; in the window's form, the kind's "txtCheckBox",
    // "txtPathLineEdit" and "txtBrowseToolButton".
    const char *option;
    const char *name; // "text report", translated in the context "GenReportsTask"
    const QString *pathKey; // the saved path
    const QString *chosenKey; // whether it is written
    const char *defaultFile; // the path before anything was saved, in the working directory
    const char *browseFilter; // the file chooser's filter, translated in the context "MainWindow"
    // Writes one complete report (below).
    int (*writer)(const char *path, const CancelFlag *cancel);
};

extern const ReportKindRow reportKinds[reportKindCount];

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
