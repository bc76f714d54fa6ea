#include "cli/systemlog.h"

#include "cli/cliexit.h"
#include "cli/terminalescape.h"
#include "engine/rundata.h"

#include <cstring>
#include <syslog.h>

namespace
{

void logLine(int priority, const QByteArray &text)
{
    syslog(priority, "%s", text.constData());
}

void logVerdict(const RunSummary &summary, int status, bool ignoreMissing)
{
    logLine(status == ExitIntact ? LOG_NOTICE : LOG_WARNING, summaryLine(summary).trimmed());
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
            logLine(LOG_WARNING, line);
            ++logged;
        }
    }
    if (left > 0)
        logLine(LOG_WARNING, "and " + QByteArray::number(qulonglong(left)) + " more files not intact");
}

} // namespace

void logRun(const RunSummary *summary, int status, const QByteArray &failure, bool ignoreMissing)
{
    openlog("kavu-integrity-cli", LOG_PID, LOG_USER);
    if (summary)
        logVerdict(*summary, status, ignoreMissing);
    if (!failure.isEmpty())
        logLine(LOG_ERR, "check failed: " + failure);
    closelog();
}
