/*
 * Writes the program's messages to standard error, each led by the program's name.
 */
#include "cli/messages.h"

#include "cli/cliexit.h"

#include <cstdio>
#include <cstring>

const char programName[] = "kavu-integrity-cli";

QByteArray systemError(int error)
{
    return QByteArray(strerror(error));
}

void complain(const QByteArray &text)
{
    // Keeps earlier output ahead of the message when both streams share a terminal or file.
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", programName, text.constData());
}

int usageError(const QByteArray &text, const char *command)
{
    complain(text);
    if (command)
        fprintf(stderr, "Try '%s %s --help' for more information.\n", programName, command);
    else
        fprintf(stderr, "Try '%s --help' for more information.\n", programName);
    return ExitFailure;
}
