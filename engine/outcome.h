#pragma once

#include "engine/rundata.h"

#include <cstdint>

// Every state of a record in one row: the result list a record in that state
// ends in, and how each part of the program names and shows it. A new outcome
// or label is one row here.
//
// Published texts and names (the window's, the reports', the command line's
// and the JSON report's): keep them byte for byte.
struct StateRow {
    int state;
    ResultList *results; // the run's list of records in this state; null before an outcome
    const char *label; // result lines and system log: "NAME: MODIFIED"; null before an outcome
    const char *jsonName; // the JSON report's "state"
    const char *windowText; // the table's text, translated in the context "Kavu" when translated
    bool translated;
    uint32_t colour; // the table's text colour, 0xAARRGGBB; 0: the view's default
    int sortKey; // the table's sort key (Qt::UserRole); 0: none
};

// The row of state, or null for a value that is no state.
const StateRow *stateRow(int state);

// Every row, in the order of the states.
struct StateRows {
    const StateRow *first;
    const StateRow *last;
    const StateRow *begin() const { return first; }
    const StateRow *end() const { return last; }
};
StateRows stateRows();
