#pragma once

#include <QByteArray>

// Messages of the command line to its user, on standard error.

extern const char programName[]; // "kavu-integrity-cli"

// A path or value in a message: 'text'.
inline QByteArray quoted(const QByteArray &text)
{
    return "'" + text + "'";
}

// The system's text for an error number.
QByteArray systemError(int error);

// "kavu-integrity-cli: text" on standard error.
void complain(const QByteArray &text);
// The same, followed by the hint to --help; returns ExitFailure.
int usageError(const QByteArray &text, const char *command);
