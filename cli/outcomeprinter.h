#pragma once

#include "engine/rundata.h"

#include <cstdio>

// Prints the records that reached the result lists since the last call, one
// line each: with verbosity 1 those not intact, with 2 all. Safe to call while
// the workers run; takes the lists' lock only to collect the lines.
class OutcomePrinter
{
public:
    OutcomePrinter(FILE *stream, int verbosity);

    bool enabled() const { return verbosity > 0; }
    // True when anything was printed.
    bool printNew();

private:
    struct Cursor {
        const ResultList *list;
        const char *label;
        size_t seen;
        ResultList::const_iterator last; // valid when seen > 0
    };

    FILE *stream;
    int verbosity;
    Cursor cursors[4];
};
