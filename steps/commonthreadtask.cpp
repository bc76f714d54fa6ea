#include "steps/commonthreadtask.h"

#include "app/mainwindow.h"

#include <QLabel>

CommonThreadTask::CommonThreadTask(MainWindow *window)
    : QThread(window)
    , Task(window)
    , resultCode(0)
    , aborted(false)
    , cancel(0)
    , finishedRun(false)
{
    // finished() is emitted on the step's thread: the direct connection runs there,
    // before the queued one posts the notice to the GUI thread.
    connect(
        this, &QThread::finished, this, [this] { finishedRun.store(true, std::memory_order_release); },
        Qt::DirectConnection);
    connect(this, &QThread::finished, this, &CommonThreadTask::slotFinished);
}

CommonThreadTask::~CommonThreadTask()
{
    cancel.store(1);
    wait();
}

bool CommonThreadTask::execute()
{
    start(QThread::InheritPriority);
    resultCode = loop.exec();
    // The loop also ends when the application quits (the window was closed during
    // the run); the work is then cut short like an abort, never taken as done.
    if (isRunning()) {
        abort();
        wait();
    }
    if (aborted) {
        window->statusLabel->setText(tr("Verifycation aborted by user"));
        return false;
    }
    return true;
}

void CommonThreadTask::abort()
{
    slotTerminated();
    cancel.store(1);
}

void CommonThreadTask::slotFinished()
{
    finishedRun.load(std::memory_order_acquire);
    loop.exit(resultCode);
}

void CommonThreadTask::slotTerminated()
{
    aborted = true;
}
