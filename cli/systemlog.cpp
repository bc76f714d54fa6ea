/*
 * Sends the outcome of a check through one SyslogClient: the summary first, then the problem
 * files, the further findings and last a failure text. A false from send() means the run was
 * cancelled, and it ends all the sending, the closing message on standard error included. A
 * message the log did not take still returns true and is only counted by the client.
 */
#include "cli/systemlog.h"

#include "cli/cliexit.h"
#include "cli/messages.h"
#include "cli/outcomeprinter.h"
#include "cli/syslogclient.h"
#include "engine/run/outcome.h"

#include <syslog.h>

namespace
{

// False when the run was interrupted: nothing more is to be sent.
bool logVerdict(SyslogClient &log, const RunSummary &summary, int status, bool ignoreMissing,
    const QList<QByteArray> &findings)
{
    if (!log.send(status == ExitIntact ? LOG_NOTICE : LOG_WARNING, summaryLine(summary).trimmed()))
        return false;
    uint64_t logged = 0, left = 0;
    for (const StateRow &row : stateRows()) {
        if (!row.problem || (row.state == StateNotFound && ignoreMissing))
            continue;
        for (const IFI *record : *resultListOf(row.state)) {
            // Past the limit the loop goes on only to count. Both loops share the two counters, so
            // 900 files and 300 findings give 1000 warnings and a last message telling of 200
            // more.
            if (logged == maxLoggedProblems) {
                ++left;
                continue;
            }
            if (!log.send(LOG_WARNING, resultLine(*record).chopped(1)))
                return false;
            ++logged;
        }
    }
    for (const QByteArray &line : findings) {
        if (logged == maxLoggedProblems) {
            ++left;
            continue;
        }
        if (!log.send(LOG_WARNING, line.endsWith('\n') ? line.chopped(1) : line))
            return false;
        ++logged;
    }
    return left == 0
        || log.send(LOG_WARNING, "and " + QByteArray::number(qulonglong(left)) + " more files not intact");
}

} // namespace

void logRun(const RunSummary *summary, int status, const QByteArray &failure, bool ignoreMissing,
    const CancelFlag *cancel, const QList<QByteArray> &findings)
{
    SyslogClient log(programName, cancel);
    if (summary && !logVerdict(log, *summary, status, ignoreMissing, findings))
        return;
    if (!failure.isEmpty() && !log.send(LOG_ERR, "check failed: " + failure))
        return;
    // Asked after the last send, so that the counts cover the failure message too.
    if (log.lost() > 0)
        complain(QByteArray::number(qulonglong(log.lost())) + " of "
            + QByteArray::number(qulonglong(log.attempted()))
            + (log.attempted() == 1 ? " message" : " messages") + " could not be sent to the system log ("
            + log.lossReason() + ")");
}
