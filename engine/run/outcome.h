#pragma once

#include <cstdint>

// State codes of a record.
enum IFIState : int32_t {
    StateNotVerified = 0,
    StateVerifying = 1,
    StateIntact = 2,
    StateModified = 3,
    StateNotFound = 4,
    StateError = 5,
};

// Every state of a record in one row: what it means and how each part of the
// program names and shows it. A new outcome or label is its code above and one
// row here (the run data keeps a result list for each outcome), and its section
// in the fixed report formats.
//
// Published texts and names (the window's, the reports', the command line's
// and the JSON report's): keep them byte for byte.
struct StateRow {
    int state;
    bool outcome; // the check of the file has ended: its record is in a result list
    bool problem; // an outcome that is not intact: printed, logged, listed by default
    bool reason; // the outcome comes with the system's reason, the record's error
    const char *label; // result lines and system log: "NAME: MODIFIED"; null before an outcome
    const char *jsonName; // the JSON report's "state"
    const char *windowText; // the table's text, translated in the context "Kavu" when translated
    bool translated;
    uint32_t colour; // the table's text colour, 0xAARRGGBB; 0: the view's default
    int sortKey; // the table's sort key (Qt::UserRole); 0: none
};

// The row of state, or null for a value that is no state.
const StateRow *stateRow(int state);
// The row of the outcome the JSON report names name, or null.
const StateRow *outcomeRowNamed(const char *name);

// Every row, in the order of the states.
struct StateRows {
    const StateRow *first;
    const StateRow *last;
    const StateRow *begin() const { return first; }
    const StateRow *end() const { return last; }
};
StateRows stateRows();
