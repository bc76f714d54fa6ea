#pragma once

#include "steps/commandtask.h"

// First step of a run: when "mount" is checked, mounts the media on the media
// point with the mount command, after asking the user for the media unless
// Force mode is on.
class MountTask : public CommandTask
{
    Q_OBJECT
public:
    explicit MountTask(MainWindow *window);

    bool execute() override;

    // File naming the installed distribution's version.
    static QString versionFilePath;

protected:
    QString cannotExecuteText() const override;

private:
    // False when the user chose to go on without mounting.
    bool askForMedia(const QString &mediaPoint);
    QString distributionVersion() const;
};
