#pragma once

#include "engine/rundata.h"
#include "engine/system/cancel.h"
#include "steps/task.h"

#include <QObject>
#include <QSet>
#include <QThread>

class verThread;

// The verification step: one worker thread per processor over files.
class VerTask : public QObject, public Task
{
    Q_OBJECT
public:
    explicit VerTask(MainWindow *window);
    ~VerTask() override;

    bool execute() override;
    void abort() override;

    int exitCode;
    QSet<verThread *> threads;
    // The run's mutexes (rundata.h) under the names the window uses.
    static QMutex &filesMutex;
    static QMutex &reportMutex;
    static QMutex &statMutex;
    // Raised by abort(); the workers poll it between records and reads.
    CancelFlag cancel;

protected slots:
    void threadFinished();
    void threadTerminated();

private:
    // Waits for every worker (with a bound unless timeoutMs is negative) and
    // deletes those that ended; false when some did not end in time.
    bool endWorkers(int timeoutMs);
};

// One worker of VerTask; runs the worker loop at low priority.
class verThread : public QThread
{
    Q_OBJECT
public:
    verThread(VerTask *parent, const char *finishedSlot, const char *terminatedSlot);
    ~verThread() override;

protected:
    void run() override;
};
