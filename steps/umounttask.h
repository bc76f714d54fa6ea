#pragma once

#include "steps/commandtask.h"

// Third step of a run: when "mount" is checked, unmounts the media point with
// the umount command, whether or not this run mounted it.
class UMountTask : public CommandTask
{
    Q_OBJECT
public:
    explicit UMountTask(MainWindow *window);

    bool execute() override;

protected:
    QString cannotExecuteText() const override;
    // The media must not stay mounted because the window was closed.
    bool finishesWhenQuitting() const override { return true; }
};
