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
// Each entry's.
constexpr char path[] = "path";
constexpr char pathEscaped[] = "pathEscaped";
constexpr char state[] = "state";
constexpr char expected[] = "expected";
constexpr char expectedEscaped[] = "expectedEscaped";
constexpr char computed[] = "computed";
constexpr char error[] = "error";
// true only in an entry intact by none of its own sums but by one of the
// listed file it is a symbolic link to; absent otherwise.
constexpr char intactByLinkTarget[] = "intactByLinkTarget";
// check --unlisted: the findings beside the listed files, each with path,
// pathEscaped, state and error as an entry has them, and these.
constexpr char unlisted[] = "unlisted";
constexpr char kind[] = "kind";
constexpr char mode[] = "mode";
constexpr char owner[] = "owner";
constexpr char size[] = "size";
constexpr char setuid[] = "setuid";
constexpr char setgid[] = "setgid";
constexpr char filesBelow[] = "filesBelow";
constexpr char privilegedBelow[] = "privilegedBelow";
constexpr char filesBelowComplete[] = "filesBelowComplete";
// A list with modes: the listed files whose mode or owner changed, each with
// path, pathEscaped, mode and owner, and these.
constexpr char modeChanges[] = "modeChanges";
constexpr char expectedMode[] = "expectedMode";
constexpr char expectedOwner[] = "expectedOwner";
// The list's signature, and the keys of its object.
constexpr char listSignature[] = "listSignature";
constexpr char verified[] = "verified";
constexpr char form[] = "form";
constexpr char file[] = "file";
constexpr char signer[] = "signer";
constexpr char fingerprint[] = "fingerprint";
constexpr char signingTime[] = "signingTime";
constexpr char reason[] = "reason";
} // namespace Key

// check --events: each line's event and its name, the stream's own format.
namespace Key
{
constexpr char event[] = "event";
constexpr char time[] = "time";
} // namespace Key
constexpr char eventsFormat[] = "kavu-integrity-check-events";
constexpr int eventsFormatVersion = 1;
namespace Event
{
constexpr char start[] = "start";
constexpr char unlisted[] = "unlisted";
constexpr char mode[] = "mode";
constexpr char end[] = "end";
// The files' problems are named by the state their entries have.
} // namespace Event

// The states of an "unlisted" finding.
constexpr char unlistedState[] = "unlisted";
constexpr char notReadState[] = "not read";

// One number of "counts": its key and the summary's field that holds it. A
// count that came later in the same format version may be absent: 0. A count
// with a condition is written only in the reports of the runs it concerns.
struct Count {
    const char *key;
    uint64_t RunSummary::*field;
    bool cameLater = false;
    bool RunSummary::*writtenWhen = nullptr;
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
    { "modeChanges", &RunSummary::modeChanges, true, &RunSummary::modesRecorded },
    { "unlisted", &RunSummary::unlisted, true, &RunSummary::unlistedSought },
    { "directoriesNotRead", &RunSummary::directoriesNotRead, true, &RunSummary::unlistedSought },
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
