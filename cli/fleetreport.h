#pragma once

#include "cli/runsummary.h"

#include <QByteArray>
#include <QString>

#include <vector>

// One host's JSON report (check --json) as summarize reads it back: the
// fields the fleet table and the problem lists need, checked for their types.

struct ReportedFile {
    QByteArray path; // the bytes of the path, escapes of the report undone
    QByteArray state; // the JSON name of an outcome (engine/outcome.h)
    QString error; // for "error": the reason
};

struct HostReport {
    QString host;
    QString started; // ISO 8601, as the report has it
    double durationSeconds = 0;
    RunSummary counts;
    int exitStatus = 0;
    QString failure; // why the run could not be made, or empty
    QString runId; // the identifier check --run-id gave the run, or empty
    std::vector<ReportedFile> files; // in the report's order
    // A failure record (JsonSchema::failureFormat): a host whose check left
    // no report; only host and failure, exitStatus 3.
    bool failureRecord = false;
};

// Reads document, a report or a failure record, into *report. On failure returns why, without the report's
// name: not JSON, another format, another format version, a missing field or
// one of the wrong type. An empty text means the report was read.
QByteArray readHostReport(const QByteArray &document, HostReport *report);

// The bytes of a path as jsonPath() wrote it with escaped set: "\\" back to a
// backslash and "\xNN" back to its byte. False when text holds any other
// backslash sequence.
bool unescapeJsonPath(const QString &text, QByteArray *path);
