#pragma once

// The texts of --help, printed on standard output.
extern const char mainUsage[];
extern const char checkUsage[];
extern const char generateUsage[];
extern const char summarizeUsage[];

#include <QByteArray>

// The built-in filter lists, for check --show-filters: a line "force PATTERN"
// or "ignore PATTERN" per pattern, in list order.
QByteArray builtInFiltersText();
