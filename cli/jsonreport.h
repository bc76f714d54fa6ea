#pragma once

#include "cli/runsummary.h"
#include "cli/unlisted.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

// The machine-readable result of a check (--json), one JSON document; its
// schema is cli/jsonschema.h, described for users in cli/README.md. Written
// with Qt's JSON classes.
struct JsonRun {
    QDateTime started;
    qint64 durationMs = 0;
    QByteArray listPath;
    QStringList force;
    QStringList ignore;
    RunSummary summary;
    int exitStatus = 0;
    QByteArray failure; // why the run could not be made, or empty
    QByteArray runId; // --run-id, UTF-8, or randomRunId()
    bool allEntries = false; // intact files too (-v), not only the others
    const std::vector<UnlistedEntry> *unlisted = nullptr; // --unlisted: its findings
};

// A run identifier of 128 random bits from the system's source, as 32
// lowercase hexadecimal digits: the runId of a run without --run-id, so that
// two reports with equal bytes are copies of one run, never two runs alike.
QByteArray randomRunId();

// The document for run, from the run data's records.
QByteArray jsonReport(const JsonRun &run);

struct IFI;
class QJsonObject;
// The objects of the report's "entries" and "unlisted" arrays, which the
// events stream (--events) writes as well.
QJsonObject entryJson(const IFI *record);
QJsonObject unlistedJson(const UnlistedEntry &entry);

// A path as a JSON value: the text itself when it is valid UTF-8; otherwise
// with every backslash doubled and every byte outside valid UTF-8 as "\xNN",
// and escaped set.
QString jsonPath(const QByteArray &path, bool *escaped);
