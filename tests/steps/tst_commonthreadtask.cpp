// Threaded steps executed from a real window: the work runs on the step's thread
// while the GUI thread waits in the step's event loop; abort raises the step's
// cancellation flag, which the thread body polls.

#include "app/mainwindow.h"
#include "steps/commonthreadtask.h"

#include <kavuintegration.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <atomic>

namespace
{

// Upper bound of every wait in this test; reaching it means the code under test
// failed to deliver, and the test fails instead of hanging.
constexpr int safetyMs = 10000;

// What a thread body saw; owned by the test so that it outlives the step.
struct Probe {
    std::atomic<bool> started { false };
    std::atomic<bool> sawCancel { false };
    std::atomic<bool> returned { false };
    std::atomic<bool> release { false }; // set by the GUI thread
};

// Polls the flag like a step's body between records, until it is raised or the
// probe is released.
void pollUntilCancelled(const CancelFlag &cancel, Probe &probe)
{
    probe.started = true;
    QDeadlineTimer safety(safetyMs);
    while (!safety.hasExpired()) {
        if (isCancelled(&cancel)) {
            probe.sawCancel = true;
            break;
        }
        if (probe.release)
            break;
        QThread::msleep(1);
    }
    probe.returned = true;
}

// Runs until aborted (or released by the GUI thread), then leaves a result code.
class PollingTask : public CommonThreadTask
{
public:
    PollingTask(MainWindow *window, Probe &probe, int code)
        : CommonThreadTask(window)
        , probe(probe)
        , code(code)
    {
    }

protected:
    void run() override
    {
        // The body touches nothing of the derived object once it polls, so the
        // base destructor may meet it still running.
        Probe &p = probe;
        resultCode = code;
        pollUntilCancelled(cancel, p);
    }

private:
    Probe &probe;
    int code;
};

// Returns at once without touching resultCode.
class ImmediateTask : public CommonThreadTask
{
public:
    using CommonThreadTask::CommonThreadTask;

protected:
    void run() override { }
};

// Shows the context of every translated text: "[context]source".
class ContextTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        return QStringLiteral("[%1]%2").arg(QLatin1String(context), QString::fromUtf8(sourceText));
    }
    bool isEmpty() const override { return false; }
};

const QString abortedText = QStringLiteral("Verifycation aborted by user");

} // namespace

class TestCommonThreadTask : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void plainTaskEndsTheRun();
    void threadThatFinishes();
    void threadThatReturnsAtOnce();
    void abortInTheMiddle_data();
    void abortInTheMiddle();
    void destructorStopsARunningThread();
    void quitDuringTheStepEndsItAsAborted();

private:
    MainWindow *window = nullptr;
};

void TestCommonThreadTask::init()
{
    window = new MainWindow(nullptr);
    window->statusLabel->setText(QStringLiteral("before"));
}

void TestCommonThreadTask::cleanup()
{
    delete window;
    window = nullptr;
}

void TestCommonThreadTask::plainTaskEndsTheRun()
{
    Task task(window);
    task.abort();
    QVERIFY(!task.execute());
    QCOMPARE(task.window, window);
    QCOMPARE(window->statusLabel->text(), QStringLiteral("before"));
}

void TestCommonThreadTask::threadThatFinishes()
{
    Probe probe;
    auto *task = new PollingTask(window, probe, 7);
    QCOMPARE(task->parent(), window);

    // The body ends only once the GUI thread has handled a timer: the GUI
    // thread keeps processing events while execute waits.
    QTimer::singleShot(20, window, [&probe] { probe.release = true; });
    QVERIFY(task->execute());

    QVERIFY(probe.returned);
    QVERIFY(!probe.sawCancel);
    QCOMPARE(task->resultCode, 7);
    QVERIFY(!task->aborted);
    QCOMPARE(window->statusLabel->text(), QStringLiteral("before"));
    delete task;
}

void TestCommonThreadTask::threadThatReturnsAtOnce()
{
    auto *task = new ImmediateTask(window);
    QVERIFY(task->execute());
    QCOMPARE(task->resultCode, 0);
    QVERIFY(!task->aborted);
    QCOMPARE(window->statusLabel->text(), QStringLiteral("before"));
    delete task;
}

void TestCommonThreadTask::abortInTheMiddle_data()
{
    QTest::addColumn<bool>("translated");
    QTest::addColumn<QString>("statusText");
    QTest::newRow("as written") << false << abortedText;
    QTest::newRow("context") << true << QStringLiteral("[CommonThreadTask]") + abortedText;
}

void TestCommonThreadTask::abortInTheMiddle()
{
    QFETCH(bool, translated);
    QFETCH(QString, statusText);
    ContextTranslator translator;
    if (translated)
        QCoreApplication::installTranslator(&translator);

    Probe probe;
    auto *task = new PollingTask(window, probe, -3);
    // Abort from the GUI thread once the body is under way, as the Abort button does.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, window, [&] {
        if (probe.started) {
            poll.stop();
            task->abort();
        }
    });
    poll.start(1);

    const bool result = task->execute();
    QCoreApplication::removeTranslator(&translator);

    QVERIFY(!result);
    QVERIFY(probe.sawCancel); // ended by the flag, not by the safety bound
    QVERIFY(probe.returned);
    QVERIFY(task->aborted);
    QCOMPARE(task->resultCode, -3);
    QCOMPARE(window->statusLabel->text(), statusText);
    delete task;
}

void TestCommonThreadTask::destructorStopsARunningThread()
{
    Probe probe;
    auto *task = new PollingTask(window, probe, 0);
    task->start();
    QTRY_VERIFY_WITH_TIMEOUT(probe.started, safetyMs);
    QVERIFY(!probe.returned);

    delete task; // raises the flag and waits for the body

    QVERIFY(probe.returned);
    QVERIFY(probe.sawCancel);
}

// Closing the window ends every running event loop, the step's too: the step must
// not take that for the end of its work.
void TestCommonThreadTask::quitDuringTheStepEndsItAsAborted()
{
    Probe probe;
    auto *task = new PollingTask(window, probe, 0);
    bool result = true;
    QTimer::singleShot(0, window, [&] { result = task->execute(); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, window, [&] {
        if (probe.started) {
            poll.stop();
            QCoreApplication::exit(0);
        }
    });
    poll.start(1);
    QCoreApplication::exec(); // returns once execute has unwound

    QVERIFY(!result);
    QVERIFY(probe.sawCancel);
    QVERIFY(probe.returned);
    QCOMPARE(window->statusLabel->text(), abortedText);
    delete task;
}

int main(int argc, char **argv)
{
    // The window restores and saves its settings: keep them away from the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    kavuInit("1.3.3", "System integrity check for Kavu desktop");
    TestCommonThreadTask test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_commonthreadtask.moc"
