#pragma once

#include "cli/runsummary.h"
#include "signing/verifiedlist.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

// The machine-readable result of a check (--json), one JSON document; its
// schema is in cli/README.md. Written with Qt's JSON classes.
struct JsonRun {
    QDateTime started;
    qint64 durationMs = 0;
    QByteArray listPath;
    QStringList force;
    QStringList ignore;
    RunSummary summary;
    int exitStatus = 0;
    QByteArray failure; // why the run could not be made, or empty
    QByteArray runId; // --run-id, UTF-8; null: none
    bool allEntries = false; // intact files too (-v), not only the others
    ListAuthenticity listSignature;
};

constexpr int jsonFormatVersion = 1;

// The document for run, from the run data's records.
QByteArray jsonReport(const JsonRun &run);

// A path as a JSON value: the text itself when it is valid UTF-8; otherwise
// with every backslash doubled and every byte outside valid UTF-8 as "\xNN",
// and escaped set.
QString jsonPath(const QByteArray &path, bool *escaped);
