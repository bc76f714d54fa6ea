#include "steps/commonthreadtask.h"

#include "app/mainwindow.h"
#include "engine/run/handoff.h"
#include "engine/run/workerthreads.h"
#include "engine/system/outofmemory.h"
#include "engine/system/threadwake.h"
#include "steps/stepending.h"
#include "steps/wakereaders.h"

CommonThreadTask::CommonThreadTask(MainWindow *window)
    : QThread(window)
    , Task(window)
    , resultCode(0)
    , aborted(false)
    , cancel(0)
{
    // finished() is emitted on the step's thread once run() has returned: the
    // direct connection runs there, before the queued one posts the notice to
    // the GUI thread.
    connect(
        this, &QThread::finished, this, [this] { announceHandOff(this); }, Qt::DirectConnection);
    connect(this, &QThread::finished, this, &CommonThreadTask::slotFinished);
}

CommonThreadTask::~CommonThreadTask()
{
    cancel.store(1);
    waitForEnd(-1);
}

bool CommonThreadTask::waitForEnd(int timeoutMs)
{
    if (!waitWaking(&cancel, timeoutMs, [this](int ms) { return wait(ms); }))
        return false;
    receiveHandOff(this);
    return true;
}

bool CommonThreadTask::execute()
{
    // A thread that could not be created is neither running nor finished, and
    // will never report its end.
    const bool started = startRetrying([this] {
        start(QThread::InheritPriority);
        return isRunning() || isFinished();
    });
    if (!started)
        return stepFailed(window, tr("Check failed: cant start thread")); // a published text, as it stands
    // run() leaves its result in resultCode; the loop's exit code is not stored
    // there, as the loop may end (a quit) while run() still writes it.
    loop.exec();
    // The loop also ends when the application quits (the window was closed during
    // the run); the work is then cut short like an abort, never taken as done. A
    // quitting program waits for the thread a bounded time only. (After the finish
    // notice, the wait returns once Qt has ended the thread.)
    if (isRunning())
        abort();
    endAfterQuit(window, [this](int ms) { return waitForEnd(ms); });
    if (aborted)
        return stepAborted(window, "CommonThreadTask");
    if (ranOutOfMemory())
        return stepOutOfMemory(window, "CommonThreadTask");
    return true;
}

void CommonThreadTask::abort()
{
    slotTerminated();
    cancel.store(1);
    // A read that blocks is interrupted until the thread has ended.
    keepWakingReaders(this, &cancel, [this] { return isFinished() || !isRunning(); });
}

void CommonThreadTask::slotFinished()
{
    receiveHandOff(this);
    loop.exit(resultCode);
}

void CommonThreadTask::slotTerminated()
{
    aborted = true;
}
