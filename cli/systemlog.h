#pragma once

#include "cli/runsummary.h"

#include <QByteArray>

// --syslog: the outcome of a check in the system log (facility user, tag
// kavu-integrity-cli), for cron users. A failed run logs its failure as an
// error; a finished one its summary, a notice when every file is intact and a
// warning otherwise, and one warning per file not intact (files not found
// left out with --ignore-missing), at most maxLoggedProblems of them followed
// by the number left out.
constexpr int maxLoggedProblems = 1000;

void logRun(const RunSummary &summary, const QByteArray &failure, bool ignoreMissing);
