/*
 * Runs a command on a media path and counts the mounts on such a path. runMediaCommand blocks
 * until the command ends, watching the cancel flag meanwhile; mountCount reads the kernel's table
 * afresh at each call, and the two share no state.
 */
#include "cli/mediacommand.h"

#include "engine/list/listpaths.h"

#include <QFile>
#include <QProcess>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{

class OwnGroupProcess : public QProcess
{
protected:
    // This runs in the child between fork and exec, where only async-signal-safe calls belong. An
    // ignored signal would stay ignored through exec, hence the reset.
    void setupChildProcess() override
    {
        setpgid(0, 0);
        // This program ignores the file-size signal; the command gets its default.
        signal(SIGXFSZ, SIG_DFL);
    }
};

// The mount table escapes blanks, tabs, newlines and backslashes as \ooo.
QByteArray unescapeMountField(const QByteArray &field)
{
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    QByteArray plain;
    for (int i = 0; i < field.size(); ++i) {
        // A backslash counts as an escape only with three octal digits after it: "\040" becomes
        // one blank, anything else is copied unchanged.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2])
            && isOctal(field[i + 3])) {
            plain += char(field.mid(i + 1, 3).toInt(nullptr, 8));
            i += 3;
            continue;
        }
        plain += field[i];
    }
    return plain;
}

} // namespace

CommandOutcome runMediaCommand(const QString &program, const QByteArray &mediaPoint, const CancelFlag *stopOn)
{
    CommandOutcome outcome;
    OwnGroupProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, { mediaCommandArgument(QFile::decodeName(mediaPoint)) }, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        // When the start fails, its reason takes the place of the command's output.
        outcome.output = process.errorString().toLocal8Bit();
        return outcome;
    }
    outcome.started = true;
    bool stopSent = false;
    // Each wait lasts at most 100 ms, so a raised flag is soon noticed. waitForFinished is also
    // false for a process that has already ended, hence the state test, without which the loop
    // could go on forever.
    while (!process.waitForFinished(100)) {
        if (process.state() == QProcess::NotRunning)
            break;
        // The signal is sent once; the loop then keeps waiting until the command really ends.
        if (!stopSent && isCancelled(stopOn)) {
            process.terminate();
            stopSent = true;
        }
    }
    outcome.output = process.readAll();
    outcome.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return outcome;
}

int mountCount(const QByteArray &mediaPoint)
{
    // The table holds resolved paths, so a path through a symbolic link would match nothing
    // without this.
    char resolved[PATH_MAX];
    if (!realpath(mediaPoint.constData(), resolved))
        return 0; // what does not exist has nothing mounted on it
    FILE *table = fopen("/proc/self/mountinfo", "re");
    if (!table)
        return -1;
    const QByteArray wanted(resolved);
    int count = 0;
    // getline allocates this buffer and grows it as needed, reusing it for each line, so one free
    // after the loop is enough.
    char *line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, table) >= 0) {
        // id parent major:minor root mount-point ...
        const QList<QByteArray> fields = QByteArray(line).split(' ');
        if (fields.size() > 4 && unescapeMountField(fields[4]) == wanted)
            ++count;
    }
    free(line);
    fclose(table);
    return count;
}
