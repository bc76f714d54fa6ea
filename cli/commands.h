#pragma once

#include <QByteArray>

// The commands of kavu-integrity-cli, a row each: the name, the line of the main
// --help, the command's --help and the command itself. A new command is one row.
struct Command {
    const char *name;
    const char *summary; // "verify the files of the checksum list on the media point"
    QByteArray (*usage)(); // the command's --help
    // Runs the command on its arguments argv[2..argc): parses its options, answers
    // --help and --version, else does its work; returns the exit status.
    int (*main)(int argc, char **argv);
};

extern const Command commands[3];

// The command named name, or null.
const Command *commandNamed(const QByteArray &name);

// The program's own --help.
QByteArray mainUsage();

// "kavu-integrity-cli VERSION" on standard output; the exit status.
int printVersion();
