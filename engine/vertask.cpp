#include "engine/vertask.h"

#include "app/mainwindow.h"
#include "engine/cpucount.h"
#include "engine/rundata.h"
#include "engine/worker.h"

#include <QLabel>

VerTask::VerTask(MainWindow *window)
    : QObject(nullptr)
    , Task(window)
    , exitCode(0)
    , cancel(0)
{
}

VerTask::~VerTask()
{
    if (!threads.isEmpty())
        abort();
    // Each worker waits for its thread to end; they must be gone before cancel,
    // which they poll, is destroyed with this object.
    const QSet<verThread *> remaining = threads;
    threads.clear();
    qDeleteAll(remaining);
}

bool VerTask::execute()
{
    window->statusLabel->setText(tr("Verifying integrity..."));
    const int workers = cpuCount();
    files_it = files.begin();
    for (int i = 0; i < workers; ++i)
        threads.insert(new verThread(this, SLOT(threadFinished()), SLOT(threadTerminated())));
    const int result = loop.exec();
    // The loop also ends when the application quits (the window was closed during
    // the run): stop the workers as on Abort and never take that for the end.
    if (!threads.isEmpty()) {
        abort();
        const QSet<verThread *> remaining = threads;
        threads.clear();
        qDeleteAll(remaining);
    }
    if (result == 0 && exitCode == 0)
        return true;
    window->statusLabel->setText(tr("Verifycation aborted by user"));
    return false;
}

void VerTask::abort()
{
    // The workers stop between records and between the reads of a file; no
    // thread is killed.
    cancel.store(1);
    const QSet<verThread *> snapshot = threads;
    for (verThread *thread : snapshot) {
        if (thread->isRunning())
            threadTerminated();
    }
}

void VerTask::threadFinished()
{
    verThread *thread = qobject_cast<verThread *>(sender());
    if (!thread)
        return;
    threads.remove(thread);
    delete thread;
    if (threads.isEmpty())
        loop.exit(exitCode);
}

void VerTask::threadTerminated()
{
    exitCode = -1;
}

verThread::verThread(VerTask *parent, const char *finishedSlot, const char *terminatedSlot)
    : QThread(parent)
{
    // Qt 5 has no signal for a thread that was stopped; the step calls the
    // second slot itself when it stops a worker (VerTask::abort).
    Q_UNUSED(terminatedSlot);
    connect(this, SIGNAL(finished()), parent, finishedSlot);
    start(QThread::LowPriority);
}

verThread::~verThread()
{
    wait();
}

void verThread::run()
{
    verifyWorkerLoop(&static_cast<VerTask *>(parent())->cancel);
}
