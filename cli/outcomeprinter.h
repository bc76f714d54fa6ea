#pragma once

#include "engine/rundata.h"

#include <QByteArray>

// The lines of the records that reached the result lists since the last call,
// one each, "NAME: OK", "NAME: MODIFIED", "NAME: NOT FOUND" or
// "NAME: ERROR (reason)", the name escaped as terminalescape.h says. Safe to
// call while the workers run; takes the lists' lock only to collect the lines.
class OutcomePrinter
{
public:
    // Which lines: intact files only when asked for; files not found unless
    // they are left out of the verdict.
    OutcomePrinter(bool intact, bool notFound);

    QByteArray takeNew();

private:
    struct Cursor {
        const ResultList *list;
        const char *label;
        bool wanted;
        size_t seen;
        ResultList::const_iterator last; // valid when seen > 0
    };

    Cursor cursors[4];
};
