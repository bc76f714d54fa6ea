#pragma once

#include "steps/commandrun.h"
#include "steps/task.h"

#include <QObject>
#include <QProcess>
#include <QString>

// Third step of a run: when "mount" is checked, unmounts the media point with
// the umount command, whether or not this run mounted it.
class UMountTask : public QObject, public Task
{
    Q_OBJECT
public:
    explicit UMountTask(MainWindow *window);

    bool execute() override;
    // Sends SIGTERM to the running command; its end arrives through the slots.
    void abort() override;

    QString errorText;
    QProcess process;

protected slots:
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void processError(QProcess::ProcessError error);

private:
    CommandRun command;
};
