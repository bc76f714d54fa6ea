#pragma once

#include <QByteArray>

// Standard output of the command line. A reader that goes away (`| head -1`)
// or a full disk ends the printing, not the check: once a write has failed
// nothing more is printed and the reports are still written. A full disk or
// another error is then told and ends the program with status 3; a reader
// that went away is not told: as the sum tools, the program then ends quietly
// by SIGPIPE.

// Writes text to standard output and flushes it; false when it (or an earlier
// write) failed.
bool printOut(const QByteArray &text);
// True once a write to standard output has failed.
bool outputFailed();
// The errno of that failure, else 0.
int outputError();
// True when that failure is a reader that went away (EPIPE).
bool readerWentAway();
// Ends the program by SIGPIPE with its default action.
[[noreturn]] void endByBrokenPipe();
