/*
 * Formats outcomes as lines and hands them out in list order. The printer keeps an iterator into
 * files from its construction on, so the list must be filled before the printer is made.
 */
#include "cli/outcomeprinter.h"

#include "engine/run/outcome.h"
#include "engine/system/terminalescape.h"

#include <cstring>

QByteArray resultLine(const IFI &record)
{
    const StateRow *row = stateRow(record.state.load());
    bool escaped = false;
    const QByteArray name = escapedName(QByteArray(record.fileName), &escaped);
    QByteArray line;
    if (escaped)
        line += '\\';
    line += name;
    line += ": ";
    line += row->label;
    if (row->reason) {
        line += " (";
        line += strerror(record.error);
        line += ')';
    }
    line += '\n';
    return line;
}

OutcomePrinter::OutcomePrinter(bool intact, bool notFound)
    : intact(intact)
    , notFound(notFound)
    , next(files.cbegin())
{
}

QByteArray OutcomePrinter::takeNew()
{
    QByteArray lines;
    for (; next != files.cend(); ++next) {
        const IFI &record = **next;
        const StateRow *row = stateRow(record.state.load());
        // Stopping here keeps the order: with A and C finished but not B, this call gives A, and a
        // later one B and C.
        if (!row->outcome)
            break;
        if ((!row->problem && !intact) || (row->state == StateNotFound && !notFound))
            continue;
        lines += resultLine(record);
    }
    return lines;
}
