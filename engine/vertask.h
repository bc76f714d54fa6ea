#pragma once

#include "engine/cancel.h"
#include "steps/task.h"

#include <QMutex>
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
    // Raised by abort(); the workers poll it between records and reads.
    CancelFlag cancel;

    static QMutex filesMutex;
    static QMutex reportMutex;
    static QMutex statMutex;

protected slots:
    void threadFinished();
    void threadTerminated();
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
