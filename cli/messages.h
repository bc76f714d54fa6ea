#pragma once

#include "engine/system/terminalescape.h"

#include <QByteArray>

// Messages of the command line to its user, on standard error.

extern const char programName[]; // "kavu-integrity-cli"

// A path in a message: 'text', escaped as printed names are (terminalescape.h),
// so that a file name cannot send control bytes to the terminal.
inline QByteArray quoted(const QByteArray &text)
{
    bool escaped = false;
    return "'" + escapedName(text, &escaped) + "'";
}

// The system's text for an error number.
QByteArray systemError(int error);

// "kavu-integrity-cli: text" on standard error.
void complain(const QByteArray &text);
// The same, followed by the hint to --help; returns ExitFailure.
int usageError(const QByteArray &text, const char *command);
