#pragma once

#include "engine/cancel.h"
#include "steps/task.h"

#include <QThread>

#include <atomic>

// Base of the steps whose work runs on a thread of their own. execute() starts the
// thread and waits in loop until it has ended. abort() never kills the thread: it
// marks the step aborted and raises cancel, which the derived run() polls at its
// safe points before it returns.
class CommonThreadTask : public QThread, public Task
{
    Q_OBJECT
public:
    explicit CommonThreadTask(MainWindow *window);
    ~CommonThreadTask() override;

    bool execute() override;
    void abort() override;

    int resultCode;
    bool aborted;
    CancelFlag cancel;

    // How long a quitting program waits for the thread to end.
    static constexpr int quitWaitMs = 2000;

private:
    // Set on the step's thread once run() has returned and read on the GUI thread
    // before resultCode: the queued finish notice orders the two inside Qt, where
    // a thread checker cannot see it.
    std::atomic<bool> finishedRun;

protected slots:
    void slotFinished();
    void slotTerminated();
};
