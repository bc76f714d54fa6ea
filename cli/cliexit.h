#pragma once

#include <QByteArray>

// Exit statuses of the program, as --help and the README list them.
enum ExitStatus {
    ExitIntact = 0, // check: every checked file intact; generate: every file listed
    ExitModified = 1, // check: some file modified
    ExitIncomplete = 2, // check: none modified, some not found or in error;
                        // generate: some files could not be read or listed
    ExitFailure = 3, // the run could not be made: options, list, mount, report, output
    ExitInterrupted = 130, // SIGINT or SIGTERM
};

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
