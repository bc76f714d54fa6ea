#pragma once

#include "steps/commandrun.h"
#include "steps/task.h"

#include <QObject>
#include <QProcess>
#include <QString>

// First step of a run: when "mount" is checked, mounts the media on the media
// point with the mount command, after asking the user for the media unless
// Force mode is on.
class MountTask : public QObject, public Task
{
    Q_OBJECT
public:
    explicit MountTask(MainWindow *window);

    bool execute() override;
    // Sends SIGTERM to the running command; its end arrives through the slots.
    void abort() override;

    QString errorText;
    QProcess process;

    // File naming the installed distribution's version.
    static QString versionFilePath;

protected slots:
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void processError(QProcess::ProcessError error);

private:
    // False when the user chose to go on without mounting.
    bool askForMedia(const QString &mediaPoint);
    QString distributionVersion() const;

    CommandRun command;
};
