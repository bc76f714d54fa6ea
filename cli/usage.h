#pragma once

#include <QByteArray>
#include <QStringList>

// The prose of --help, printed on standard output around the lines of the
// commands (commands.h) and of their options (optiontable.h).
extern const char mainUsageHead[];
extern const char mainUsageTail[];
extern const char checkUsageHead[];
extern const char checkUsageTail[];
extern const char generateUsageHead[];
extern const char generateUsageTail[];
extern const char summarizeUsageHead[];
extern const char summarizeUsageTail[];

// Filter lists as check --show-filters prints them: a line "force PATTERN"
// or "ignore PATTERN" per pattern, in list order.
QByteArray filterListsText(const QStringList &force, const QStringList &ignore);
