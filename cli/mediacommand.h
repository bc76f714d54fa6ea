#pragma once

#include "engine/system/cancel.h"

#include <QByteArray>
#include <QString>

struct CommandOutcome {
    bool started = false;
    bool succeeded = false; // exited normally with status 0
    QByteArray output; // standard output and error, merged
};

// Runs program (looked up on PATH, no shell) with mediaPoint as its one
// argument, never read as an option (see mediaCommandArgument). The command
// runs in a process group of its own, so a Ctrl-C at the terminal reaches only
// this program, which decides what becomes of the command: when stopOn is given
// and gets raised, the command is sent SIGTERM; without it the command is left
// to finish (an unmount must not be cut short).
CommandOutcome runMediaCommand(
    const QString &program, const QByteArray &mediaPoint, const CancelFlag *stopOn);

// How many mounts are stacked on mediaPoint now, by this process's mount table;
// -1 when the table cannot be read.
int mountCount(const QByteArray &mediaPoint);
