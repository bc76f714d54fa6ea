#pragma once

#include "cli/runsummary.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

// The JSON report of check --json, as its writer (jsonReport) and its reader
// (readHostReport) both know it: the format, the keys, the counts, the states
// and the exit statuses. cli/README.md describes it for users.
namespace JsonSchema
{

constexpr char format[] = "kavu-integrity-check";
// A change that can break a reader gets a new number.
constexpr int formatVersion = 1;
constexpr char program[] = "kavu-integrity-cli";
// What a runner of many checks (the Ansible role in contrib/ansible) leaves
// for a host without a report: format, formatVersion, host and failure.
constexpr char failureFormat[] = "kavu-integrity-check-failure";

namespace Key
{
constexpr char format[] = "format";
constexpr char formatVersion[] = "formatVersion";
constexpr char program[] = "program";
constexpr char programVersion[] = "programVersion";
constexpr char host[] = "host";
constexpr char started[] = "started";
constexpr char duration[] = "duration";
constexpr char durationSeconds[] = "durationSeconds";
constexpr char list[] = "list";
constexpr char listEscaped[] = "listEscaped";
constexpr char filters[] = "filters";
constexpr char force[] = "force";
constexpr char ignore[] = "ignore";
constexpr char counts[] = "counts";
constexpr char exitStatus[] = "exitStatus";
constexpr char failure[] = "failure";
constexpr char runId[] = "runId";
constexpr char entries[] = "entries";
// With --unlisted only, in "counts".
constexpr char unlisted[] = "unlisted";
constexpr char directoriesNotRead[] = "directoriesNotRead";
// Each entry's.
constexpr char path[] = "path";
constexpr char pathEscaped[] = "pathEscaped";
constexpr char state[] = "state";
constexpr char expected[] = "expected";
constexpr char expectedEscaped[] = "expectedEscaped";
constexpr char computed[] = "computed";
constexpr char error[] = "error";
} // namespace Key

// One number of "counts": its key and the summary's field that holds it. A
// count that came later in the same format version may be absent: 0.
struct Count {
    const char *key;
    uint64_t RunSummary::*field;
    bool cameLater = false;
};

constexpr Count counts[] = {
    { "listed", &RunSummary::listed },
    { "dropped", &RunSummary::dropped },
    { "checked", &RunSummary::checked },
    { "intact", &RunSummary::intact },
    { "modified", &RunSummary::modified },
    { "notFound", &RunSummary::notFound },
    { "errors", &RunSummary::errors },
    { "malformedLines", &RunSummary::malformedLines },
    { "malformedChecksums", &RunSummary::malformedSums, true },
};

// "started": the time with its offset from UTC, to the second.
QString startedText(const QDateTime &started);
// Whether text is a time as startedText writes it, nothing before or after.
bool isStartedText(const QString &text);

// Whether check could end with status after a run with these counts. A
// status that check decides by the verdict (0, 1, 2, 4, 5) agrees only with
// counts of a run that went to its end: every checked file has its outcome
// and the verdict, with some choice of --strict, --ignore-missing and
// --unlisted, is status.
bool countsAgreeWithStatus(const RunSummary &counts, int status);

// The state an entry has: the name the state table gives an outcome.
bool isEntryState(const QByteArray &name);

// An exit status that check writes into a report (cli/cliexit.h).
bool isExitStatus(double value);

} // namespace JsonSchema
