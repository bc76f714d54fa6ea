/*
 * Describes the record states in one constant table and finds rows by state value or by JSON name.
 * Both lookups walk stateRows() and return a pointer into the table, which callers must not free.
 */
#include "engine/run/outcome.h"

#include <cstring>
#include <iterator>

namespace
{

// Qt::green, Qt::red and Qt::gray as QColor gives them, and the error's yellow.
constexpr uint32_t green = 0xff00ff00, red = 0xffff0000, gray = 0xffa0a0a4, yellow = 0xffe0e000;

const StateRow rows[] = {
    // state, outcome, problem, reason, label, jsonName, windowText, translated, colour, sortKey
    { StateNotVerified, false, false, false, nullptr, "not checked", "Not verified", true, 0, 0 },
    { StateVerifying, false, false, false, nullptr, "not checked", "Verifying...", true, 0, 0 },
    { StateIntact, true, false, false, "OK", "intact", "OK", false, green, 1 },
    { StateModified, true, true, false, "MODIFIED", "modified", "Modified", true, red, 4 },
    { StateNotFound, true, true, false, "NOT FOUND", "not found", "Not found", true, gray, 2 },
    { StateError, true, true, true, "ERROR", "error", "Error", true, yellow, 3 },
};

} // namespace

StateRows stateRows()
{
    // The end is taken from the array itself, so an added row needs no count changed.
    return { std::begin(rows), std::end(rows) };
}

const StateRow *stateRow(int state)
{
    for (const StateRow &row : stateRows()) {
        if (row.state == state)
            return &row;
    }
    return nullptr;
}

// Rows that are no outcome are passed over: "modified" gives the StateModified row, but "not
// checked", which two rows share, gives null. Case matters, and name must not be null.
const StateRow *outcomeRowNamed(const char *name)
{
    for (const StateRow &row : stateRows()) {
        if (row.outcome && strcmp(row.jsonName, name) == 0)
            return &row;
    }
    return nullptr;
}
