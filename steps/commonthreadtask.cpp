#include "steps/commonthreadtask.h"

#include "app/mainwindow.h"
#include "engine/outofmemory.h"
#include "engine/threadwake.h"
#include "steps/wakereaders.h"

#include <QLabel>
#include <QMessageBox>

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
    waitWaking(&cancel, -1, [this](int ms) { return wait(ms); });
}

bool CommonThreadTask::execute()
{
    start(QThread::InheritPriority);
    // A thread that could not be created is neither running nor finished, and
    // will never report its end.
    if (!isRunning() && !isFinished()) {
        const QString failure = tr("Check failed: cant start thread");
        window->statusLabel->setText(failure);
        QMessageBox::critical(
            window, MainWindow::messageCaption(), failure, QMessageBox::Ok, QMessageBox::NoButton);
        return false;
    }
    resultCode = loop.exec();
    // The loop also ends when the application quits (the window was closed during
    // the run); the work is then cut short like an abort, never taken as done. A
    // quitting program waits for the thread a bounded time only.
    if (isRunning()) {
        abort();
        if (!waitWaking(&cancel, quitWaitMs, [this](int ms) { return wait(ms); }))
            window->exitLeavingStuckThreads();
    }
    if (aborted) {
        window->statusLabel->setText(tr("Verifycation aborted by user"));
        return false;
    }
    if (ranOutOfMemory()) {
        const QString failure = tr("Check failed: out of memory");
        window->statusLabel->setText(failure);
        QMessageBox::critical(
            window, MainWindow::messageCaption(), failure, QMessageBox::Ok, QMessageBox::NoButton);
        return false;
    }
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
    finishedRun.load(std::memory_order_acquire);
    loop.exit(resultCode);
}

void CommonThreadTask::slotTerminated()
{
    aborted = true;
}
