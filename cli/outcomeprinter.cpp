#include "cli/outcomeprinter.h"

#include "cli/terminalescape.h"
#include "engine/rundata.h"
#include "engine/runlock.h"

#include <cstring>
#include <iterator>

OutcomePrinter::OutcomePrinter(bool intact, bool notFound)
    : cursors { { &OK_files, "OK", intact, 0, {} }, { &int_err_files, "MODIFIED", true, 0, {} },
        { &not_exists_files, "NOT FOUND", notFound, 0, {} }, { &err_files, "ERROR", true, 0, {} } }
{
}

QByteArray OutcomePrinter::takeNew()
{
    QByteArray lines;
    RunLock lock(&RunMutexes::reportMutex);
    for (Cursor &cursor : cursors) {
        if (!cursor.wanted)
            continue;
        auto next = cursor.seen == 0 ? cursor.list->begin() : std::next(cursor.last);
        for (; next != cursor.list->end(); ++next) {
            const IFI *record = *next;
            bool escaped = false;
            const QByteArray name = escapedName(QByteArray(record->fileName), &escaped);
            if (escaped)
                lines += '\\';
            lines += name;
            lines += ": ";
            lines += cursor.label;
            if (cursor.list == &err_files) {
                lines += " (";
                lines += strerror(record->error);
                lines += ')';
            }
            lines += '\n';
            cursor.last = next;
            ++cursor.seen;
        }
    }
    return lines;
}
