#pragma once

#include "engine/rundata.h"

#include <QByteArray>

// The result line of a record that has its outcome: "NAME: OK", "NAME: MODIFIED",
// "NAME: NOT FOUND" or "NAME: ERROR (reason)" (the labels of outcome.h), the
// name escaped as terminalescape.h says, with its line feed. The printed lines
// and the system log's are these.
QByteArray resultLine(const IFI &record);

// The result lines of a verification in the order of the run's list, so that
// two runs print the same lines in the same order. Each call gives the lines of
// the records from where the last call stopped up to the first record without
// an outcome yet: what the workers finished out of order waits in the records
// themselves, so nothing is held but a position. Safe to call while the workers
// run (a record's state is written last, atomically); the list must not change
// meanwhile.
class OutcomePrinter
{
public:
    // Which lines: intact files only when asked for; files not found unless
    // they are left out of the verdict.
    OutcomePrinter(bool intact, bool notFound);

    QByteArray takeNew();

private:
    bool intact;
    bool notFound;
    IFIList::const_iterator next;
};
