#pragma once

#include <cstdio>

// Writes the dated line that opens the text and HTML reports: the local time formatted
// with "%a %d %b %Y %T" in the process's locale, the node name and the domain name.
// Returns what fprintf returns.
int reportHeader(FILE *stream);
