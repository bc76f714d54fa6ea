#include "cli/systemlog.h"

#include "cli/cliexit.h"
#include "cli/messages.h"
#include "cli/syslogclient.h"
#include "cli/terminalescape.h"
#include "engine/rundata.h"

#include <cstring>
#include <syslog.h>

namespace
{

// False when the run was interrupted: nothing more is to be sent.
bool logVerdict(SyslogClient &log, const RunSummary &summary, int status, bool ignoreMissing)
{
    if (!log.send(status == ExitIntact ? LOG_NOTICE : LOG_WARNING, summaryLine(summary).trimmed()))
        return false;
    const struct {
        const ResultList *list;
        const char *label;
        bool wanted;
    } kinds[] = { { &int_err_files, "MODIFIED", true }, { &not_exists_files, "NOT FOUND", !ignoreMissing },
        { &err_files, "ERROR", true } };
    uint64_t logged = 0, left = 0;
    for (const auto &kind : kinds) {
        if (!kind.wanted)
            continue;
        for (const IFI *record : *kind.list) {
            if (logged == maxLoggedProblems) {
                ++left;
                continue;
            }
            bool escaped = false;
            QByteArray line = escapedName(QByteArray(record->fileName), &escaped);
            line = (escaped ? "\\" : "") + line + ": " + kind.label;
            if (kind.list == &err_files)
                line += " (" + QByteArray(strerror(record->error)) + ')';
            if (!log.send(LOG_WARNING, line))
                return false;
            ++logged;
        }
    }
    return left == 0
        || log.send(LOG_WARNING, "and " + QByteArray::number(qulonglong(left)) + " more files not intact");
}

} // namespace

void logRun(const RunSummary *summary, int status, const QByteArray &failure, bool ignoreMissing,
    const CancelFlag *cancel)
{
    SyslogClient log(programName, cancel);
    if (summary && !logVerdict(log, *summary, status, ignoreMissing))
        return;
    if (!failure.isEmpty() && !log.send(LOG_ERR, "check failed: " + failure))
        return;
    if (log.lost() > 0)
        complain(QByteArray::number(qulonglong(log.lost())) + " of "
            + QByteArray::number(qulonglong(log.attempted()))
            + (log.attempted() == 1 ? " message" : " messages") + " could not be sent to the system log ("
            + log.lossReason() + ")");
}
