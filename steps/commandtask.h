#pragma once

#include "steps/task.h"

#include <QObject>
#include <QProcess>
#include <QString>

// Common part of the steps that run one external command on the media point and
// wait for it in loop: the mount and the unmount step. The command is found
// through PATH and started without a shell, with the media point as its only
// argument; its standard error is merged into its standard output, which
// becomes the message of a failure.
class CommandTask : public QObject, public Task
{
    Q_OBJECT
public:
    explicit CommandTask(MainWindow *window);
    ~CommandTask() override;

    // Sends SIGTERM to the running command; its end arrives through the slots.
    void abort() override;

    QString errorText;
    QProcess process;

protected slots:
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void processError(QProcess::ProcessError error);

protected:
    // Text shown when the command cannot be started or does not end normally.
    virtual QString cannotExecuteText() const = 0;
    // True for a command that runs to its end even when the application quits.
    virtual bool finishesWhenQuitting() const { return false; }
    // How long a quitting program waits for such a command.
    static constexpr int quitWaitMs = 20000;

    // Runs program with mediaPoint as its one argument and returns the wait's
    // result: 0 on success, the exit code or 1 otherwise.
    int runCommand(const QString &program, const QString &mediaPoint);
    // Writes checkFailedText into the status label and shows it with the
    // command's message in a critical box; unknownErrorText stands for a
    // message that cannot be decoded.
    void reportFailure(const QString &checkFailedText, const QString &unknownErrorText);

private:
    void endWait(int result);

    bool waitEnded;
    int waitResult;
};
