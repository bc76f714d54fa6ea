#pragma once

#include "engine/rundata.h"

#include <QByteArray>

// The lines of the records that reached the result lists since the last call,
// one each: with verbosity 1 for those not intact, with 2 for all. Safe to call
// while the workers run; takes the lists' lock only to collect the lines.
class OutcomePrinter
{
public:
    explicit OutcomePrinter(int verbosity);

    bool enabled() const { return verbosity > 0; }
    QByteArray takeNew();

private:
    struct Cursor {
        const ResultList *list;
        const char *label;
        size_t seen;
        ResultList::const_iterator last; // valid when seen > 0
    };

    int verbosity;
    Cursor cursors[4];
};
