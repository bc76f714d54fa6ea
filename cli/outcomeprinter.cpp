#include "cli/outcomeprinter.h"

#include "engine/rundata.h"

#include "engine/runlock.h"

#include <cstring>
#include <iterator>

OutcomePrinter::OutcomePrinter(int verbosity)
    : verbosity(verbosity)
    , cursors { { &OK_files, "OK", 0, {} }, { &int_err_files, "MODIFIED", 0, {} },
        { &not_exists_files, "NOT FOUND", 0, {} }, { &err_files, "ERROR", 0, {} } }
{
}

QByteArray OutcomePrinter::takeNew()
{
    if (verbosity <= 0)
        return QByteArray();
    QByteArray lines;
    {
        RunLock lock(&RunMutexes::reportMutex);
        for (Cursor &cursor : cursors) {
            if (cursor.list == &OK_files && verbosity < 2)
                continue;
            auto next = cursor.seen == 0 ? cursor.list->begin() : std::next(cursor.last);
            for (; next != cursor.list->end(); ++next) {
                const IFI *record = *next;
                lines += record->fileName;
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
    }
    return lines;
}
