#pragma once

#include "cli/listedmodes.h"
#include "cli/runsummary.h"
#include "cli/unlisted.h"
#include "engine/list/linkedsums.h"
#include "signing/verifiedlist.h"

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
    // The listed links given their targets' sums: an entry intact only by
    // such a sum is shown, and marked, without -v too.
    const LinkedSums *linkedSums = nullptr;
    ListAuthenticity listSignature;
    const std::vector<UnlistedEntry> *unlisted = nullptr; // --unlisted: its findings
    const std::vector<ModeChange> *modeChanges = nullptr; // a list with modes: the changes
};

// A run identifier of 128 random bits from the system's source, as 32
// lowercase hexadecimal digits: the runId of a run without --run-id, so that
// two reports with equal bytes are copies of one run, never two runs alike.
QByteArray randomRunId();

// The document for run, from the run data's records.
QByteArray jsonReport(const JsonRun &run);

class QJsonObject;
class QJsonValue;
// The objects of the report's "entries" and "unlisted" arrays, which the
// events stream (--events) writes as well. An entry intact only by a sum of
// its link target (linkedSums) is marked.
QJsonObject entryJson(const IFI *record, const LinkedSums *linkedSums = nullptr);
QJsonObject unlistedJson(const UnlistedEntry &entry);
QJsonObject modeChangeJson(const ModeChange &change);

// The host name, as the report gives it.
QString hostName();
// A duration in ISO 8601: "PT12.345S".
QString isoDuration(qint64 ms);
// The report's "counts".
QJsonObject countsJson(const RunSummary &summary);
// A path as a JSON value, with KEYEscaped set in object when it is escaped.
QJsonValue pathValue(QJsonObject *object, const char *escapedKey, const QByteArray &path);

// A path as a JSON value: the text itself when it is valid UTF-8; otherwise
// with every backslash doubled and every byte outside valid UTF-8 as "\xNN",
// and escaped set.
QString jsonPath(const QByteArray &path, bool *escaped);
