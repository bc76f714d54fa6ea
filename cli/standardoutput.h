#pragma once

#include <QByteArray>

// Standard output of the command line. A reader that goes away (`| head -1`)
// or a full disk ends the printing, not the check: once a write has failed
// nothing more is printed, the reports are still written, and the exit status
// tells that the output is incomplete.

// Writes text to standard output and flushes it; false when it (or an earlier
// write) failed.
bool printOut(const QByteArray &text);
// True once a write to standard output has failed.
bool outputFailed();
// The errno of that failure, else 0.
int outputError();
