#pragma once

#include "cli/runsummary.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

// One host's JSON report (check --json) as summarize reads it back: the
// fields the fleet table and the problem lists need, checked for their types.

struct ReportedFile {
    QByteArray path; // the bytes of the path, escapes of the report undone
    QByteArray state; // the JSON name of an outcome (engine/run/outcome.h)
    QString error; // for "error": the reason
};

// What a report says of the signature of its host's list (listSignature); a
// report of a check from before there was one says nothing (not recorded).
struct ReportedSignature {
    bool recorded = false;
    bool verified = false;
    QString signer; // when verified
    QString reason; // when not
};

struct HostReport {
    QString host;
    QString started; // ISO 8601, as the report has it
    double durationSeconds = 0;
    RunSummary counts;
    int exitStatus = 0;
    QString failure; // why the run could not be made, or empty
    QString runId; // the identifier check --run-id gave the run, or empty
    ReportedSignature listSignature;
    std::vector<ReportedFile> files; // in the report's order
    // check --unlisted's findings and a list's mode changes, as check prints them.
    QList<QByteArray> findings;
};

// Reads document into *report. On failure returns why, without the report's
// name: not JSON, another format, another format version, a missing field or
// one of the wrong type. An empty text means the report was read.
QByteArray readHostReport(const QByteArray &document, HostReport *report);

// The bytes of a path as jsonPath() wrote it with escaped set: "\\" back to a
// backslash and "\xNN" back to its byte. False when text holds any other
// backslash sequence.
bool unescapeJsonPath(const QString &text, QByteArray *path);
