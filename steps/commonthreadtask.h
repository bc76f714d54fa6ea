#pragma once

#include "engine/system/cancel.h"
#include "steps/task.h"

#include <QThread>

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

protected:
    // Waits for the thread to end, waking its blocked readers, without bound when
    // timeoutMs is negative; false when it did not end in time. Once true, what
    // run() wrote is the caller's to read or free. (The end reaches this thread
    // through Qt, through the finish notice or wait(), where ThreadSanitizer cannot
    // see it: run()'s end is announced to it, see engine/run/handoff.h.)
    bool waitForEnd(int timeoutMs);

protected slots:
    void slotFinished();
    void slotTerminated();
};
