/*
 * Keeps the fixed table of record states and serves it whole, as a range, or one row at a time, by
 * state value.
 */
#include "engine/outcome.h"

#include "engine/ifi.h"

#include <iterator>

namespace
{

// Qt::green, Qt::red and Qt::gray as QColor gives them, and the error's yellow.
constexpr uint32_t green = 0xff00ff00, red = 0xffff0000, gray = 0xffa0a0a4, yellow = 0xffe0e000;

// Each row stores the address of its result list, so the table stays constant while the lists
// change.
const StateRow rows[] = {
    { StateNotVerified, nullptr, nullptr, "not checked", "Not verified", true, 0, 0 },
    { StateVerifying, nullptr, nullptr, "not checked", "Verifying...", true, 0, 0 },
    { StateIntact, &OK_files, "OK", "intact", "OK", false, green, 1 },
    { StateModified, &int_err_files, "MODIFIED", "modified", "Modified", true, red, 4 },
    { StateNotFound, &not_exists_files, "NOT FOUND", "not found", "Not found", true, gray, 2 },
    { StateError, &err_files, "ERROR", "error", "Error", true, yellow, 3 },
};

} // namespace

StateRows stateRows()
{
    return { std::begin(rows), std::end(rows) };
}

// Searches by the state field instead of indexing, so row order doesn't affect the result.
const StateRow *stateRow(int state)
{
    for (const StateRow &row : stateRows()) {
        if (row.state == state)
            return &row;
    }
    return nullptr;
}
