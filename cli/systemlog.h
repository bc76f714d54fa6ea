#pragma once

#include "cli/runsummary.h"
#include "engine/system/cancel.h"

#include <QByteArray>
#include <QList>

// --syslog: the outcome of a check in the system log (facility user, tag
// kavu-integrity-cli), for cron users. A run that got to its verdict (summary
// given) logs its summary, a notice when its exit status is 0 and a warning
// otherwise, and one warning per file not intact (files not found left out
// with --ignore-missing), at most maxLoggedProblems of them followed by the
// number left out. A failure (a run that could not be made, or a report or
// the output that could not be written after the verdict) is logged as an
// error.
//
// Sending never hangs the run (syslogclient.h): messages the log did not
// take are counted, and one line on standard error says how many were lost
// and why. A cancel stops the sending; the caller ends the run as interrupted.
constexpr int maxLoggedProblems = 1000;

// findings: further warning lines after the files' (check --unlisted), as
// printed, within the same limit.
void logRun(const RunSummary *summary, int status, const QByteArray &failure, bool ignoreMissing,
    const CancelFlag *cancel, const QList<QByteArray> &findings = {});
