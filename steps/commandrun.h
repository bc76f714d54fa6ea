#pragma once

#include <QString>

class MainWindow;
class QEventLoop;
class QObject;
class QProcess;

// What the mount and the unmount step share: one external command run on the
// media point while the step waits in its loop. The command is found through
// PATH and started without a shell, with the media point as its only argument
// (never read as an option: see mediaCommandArgument); its standard error is
// merged into its standard output, which becomes the message of a failure. The
// step owns the process, the loop and the error text; its slots processFinished
// and processError end the wait with end().
class CommandRun
{
public:
    CommandRun(QObject *step, QProcess &process, QEventLoop &loop, QString &errorText);
    CommandRun(const CommandRun &) = delete;
    CommandRun &operator=(const CommandRun &) = delete;

    // Runs program with mediaPoint as its one argument and returns the wait's
    // result: 0 on success, the exit code or 1 otherwise.
    int run(const QString &program, const QString &mediaPoint);
    // Ends the wait with result; the last call before the loop is left decides.
    void end(int result);
    // Writes checkFailedText into the status label and shows it with the
    // command's message in a critical box; unknownErrorText stands for a
    // message that cannot be decoded.
    void reportFailure(MainWindow *window, const QString &checkFailedText, const QString &unknownErrorText);

    // How long a quitting program waits for the command.
    static constexpr int commandQuitWaitMs = 20000;

private:
    QObject *step;
    QProcess &process;
    QEventLoop &loop;
    QString &errorText;
    bool waitEnded;
    int waitResult;
};
