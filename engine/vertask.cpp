#include "engine/vertask.h"

#include "app/mainwindow.h"
#include "engine/run/handoff.h"
#include "engine/run/readahead.h"
#include "engine/run/worker.h"
#include "engine/run/workerthreads.h"
#include "engine/rundata.h"
#include "engine/system/cpucount.h"
#include "engine/system/outofmemory.h"
#include "engine/system/threadwake.h"
#include "steps/stepending.h"
#include "steps/wakereaders.h"

#include <QElapsedTimer>
#include <QLabel>

#include <memory>

QMutex &VerTask::filesMutex = RunMutexes::filesMutex;
QMutex &VerTask::reportMutex = RunMutexes::reportMutex;
QMutex &VerTask::statMutex = RunMutexes::statMutex;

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
    endWorkers(-1);
}

bool VerTask::execute()
{
    // Published texts of the step, "cant" included: keep them byte for byte.
    window->statusLabel->setText(tr("Verifying integrity..."));
    const auto startWorkers = [this] {
        const int workers = cpuCount();
        // A thread that could not be created (a process or memory limit) is
        // neither running nor finished, and will never report its end.
        const auto startOne = [this] {
            verThread *thread = new verThread(this, SLOT(threadFinished()), SLOT(threadTerminated()));
            if (!thread->isRunning() && !thread->isFinished()) {
                delete thread;
                return false;
            }
            threads.insert(thread);
            return true;
        };
        if (startRetrying(startOne)) {
            for (int i = 1; i < workers && startOne(); ++i) { }
        }
        return threads.size();
    };
    const std::unique_ptr<ReadAhead> readAhead = beginVerification(&cancel, startWorkers);
    if (threads.isEmpty())
        return stepFailed(window, tr("Check failed: cant start verification threads"));
    const int result = loop.exec();
    // The loop also ends when the application quits (the window was closed during
    // the run): stop the workers as on Abort and never take that for the end. A
    // quitting program waits for them a bounded time only.
    if (!threads.isEmpty()) {
        abort();
        endAfterQuit(window, [this](int ms) { return endWorkers(ms); });
    }
    if (result == 0 && exitCode == 0 && !ranOutOfMemory())
        return true;
    if (exitCode == 0 && ranOutOfMemory())
        return stepOutOfMemory(window, "VerTask");
    return stepAborted(window, "VerTask");
}

void VerTask::abort()
{
    // A worker still running now is cut short, and the step with it. Asked
    // before the flag is raised: a woken worker ends at once and would otherwise
    // pass for one that had finished its records.
    const QSet<verThread *> snapshot = threads;
    for (verThread *thread : snapshot) {
        if (thread->isRunning())
            threadTerminated();
    }
    // The workers stop between records and between the reads of a file; a read
    // that blocks is interrupted. No thread is killed.
    cancel.store(1);
    keepWakingReaders(this, &cancel, [this] { return threads.isEmpty(); });
}

bool VerTask::endWorkers(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const QSet<verThread *> remaining = threads;
    for (verThread *thread : remaining) {
        const int left = timeoutMs < 0 ? -1 : int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
        if (!waitWaking(&cancel, left, [thread](int ms) { return thread->wait(ms); }))
            return false;
        threads.remove(thread);
        delete thread;
    }
    return true;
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
    // Qt 5 has no signal for a thread cut short; VerTask::abort calls the
    // second slot itself for each worker still running when the run is
    // aborted, which then ends at its next look at the cancel flag.
    Q_UNUSED(terminatedSlot);
    connect(this, SIGNAL(finished()), parent, finishedSlot);
    setStackSize(uint(WorkerThreads::stackSize));
    start(QThread::LowPriority);
}

verThread::~verThread()
{
    wait();
    // The worker has ended: what it wrote (records, result lists, counters) is
    // read on this thread and by the later steps. Qt orders the end of run()
    // before finished() and wait() out of the sanitizer's sight.
    receiveHandOff(this);
}

void verThread::run()
{
    verifyWorkerLoop(&static_cast<VerTask *>(parent())->cancel);
    announceHandOff(this);
}
