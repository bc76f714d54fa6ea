#pragma once

#include "cli/runsummary.h"

#include <QByteArray>

// --syslog: the outcome of a check in the system log (facility user, tag
// kavu-integrity-cli), for cron users. A run that got to its verdict (summary
// given) logs its summary, a notice when its exit status is 0 and a warning
// otherwise, and one warning per file not intact (files not found left out
// with --ignore-missing), at most maxLoggedProblems of them followed by the
// number left out. A failure (a run that could not be made, or a report or
// the output that could not be written after the verdict) is logged as an
// error.
constexpr int maxLoggedProblems = 1000;

void logRun(const RunSummary *summary, int status, const QByteArray &failure, bool ignoreMissing);
