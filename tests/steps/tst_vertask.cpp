// The verification step in a real window: a run that finishes, one that has
// nothing to do, and one aborted while files are being hashed; none hangs, and
// no worker thread outlives the step.

#include "app/mainwindow.h"
#include "engine/rundata.h"
#include "engine/system/cpucount.h"
#include "engine/vertask.h"
#include "support/fixturefiles.h"
#include "support/hangguard.h"
#include "support/processfigures.h"
#include "support/rundatacheck.h"

#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <type_traits>

namespace
{

const char m1Digest[] = "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500";

// Each step below runs for 10-100 ms, up to 0.6 s under AddressSanitizer on a
// loaded machine: a worker stuck on a record shows after this (five times as
// long under the sanitizers, see HangGuard).
constexpr int hangSeconds = 5;

} // namespace

class TestVerTask : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { window.reset(new MainWindow); }
    void cleanup() { resetAll(); }
    void finishedRunSortsEveryFile();
    void emptyRunReturnsAtOnce();
    void abortWhileHashing();
    void stepThatNeverRanDeletesCleanly();
    void quitWhileHashingEndsLikeAbort();
    void declaredStructure();

private:
    void addRecord(const QString &path, const char *sum);
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

void TestVerTask::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("m1"), "012345678901234567890123456789012345678901234567890123456789012"));
}

void TestVerTask::addRecord(const QString &path, const char *sum)
{
    files.push_back(new IFI(QFile::encodeName(path).constData(), sum));
}

void TestVerTask::finishedRunSortsEveryFile()
{
    for (int i = 0; i < 100; ++i) {
        addRecord(dir.filePath("m1"), m1Digest);
        addRecord(dir.filePath("missing"), m1Digest);
        addRecord(dir.path(), m1Digest);
    }
    QVERIFY(calcTotals());
    const int threadsBefore = threadCount();
    HangGuard guard(hangSeconds);
    QVERIFY(window->runTask(new VerTask(window.get())));
    QCOMPARE(window->statusLabel->text(), QStringLiteral("Verifying integrity..."));
    QCOMPARE(OK_files.size(), size_t(100));
    QCOMPARE(not_exists_files.size(), size_t(100));
    QCOMPARE(err_files.size(), size_t(100));
    QCOMPARE(count_checked, uint64_t(300));
    QCOMPARE(size_checked, total_size);
    QTRY_COMPARE(threadCount(), threadsBefore);
}

void TestVerTask::emptyRunReturnsAtOnce()
{
    const int threadsBefore = threadCount();
    HangGuard guard(hangSeconds);
    QVERIFY(window->runTask(new VerTask(window.get())));
    QCOMPARE(count_checked, uint64_t(0));
    QVERIFY(OK_files.empty() && int_err_files.empty() && not_exists_files.empty() && err_files.empty());
    QTRY_COMPARE(threadCount(), threadsBefore);
}

void TestVerTask::abortWhileHashing()
{
    // One sparse file per worker that takes seconds to hash, then small files.
    const int workers = cpuCount();
    for (int i = 0; i < workers; ++i) {
        const QString big = dir.filePath(QString("big%1").arg(i));
        QVERIFY(makeSparseFile(QFile::encodeName(big), off_t(16) << 30));
        addRecord(big, m1Digest);
    }
    for (int i = 0; i < 100; ++i)
        addRecord(dir.filePath("m1"), m1Digest);
    std::vector<IFI *> bigRecords(files.begin(), std::next(files.begin(), workers));

    // Abort once every worker has taken its big file.
    QTimer poll;
    bool aborted = false;
    connect(&poll, &QTimer::timeout, [&] {
        for (const IFI *record : bigRecords) {
            if (record->state.load() != StateVerifying)
                return;
        }
        if (!aborted && window->currentTask) {
            aborted = true;
            window->currentTask->abort();
        }
    });
    poll.start(10);

    const int threadsBefore = threadCount();
    HangGuard guard(hangSeconds);
    QVERIFY(!window->runTask(new VerTask(window.get())));
    QVERIFY(aborted);
    QCOMPARE(window->statusLabel->text(), QStringLiteral("Verifycation aborted by user"));
    for (const IFI *record : bigRecords) {
        QCOMPARE(record->state.load(), int(StateVerifying));
        QCOMPARE(timesInResultLists(record), 0);
    }
    QCOMPARE(count_checked, uint64_t(0));
    QCOMPARE(files.back()->state.load(), int(StateNotVerified));
    QTRY_COMPARE(threadCount(), threadsBefore);
}

void TestVerTask::stepThatNeverRanDeletesCleanly()
{
    const int threadsBefore = threadCount();
    Task *task = new VerTask(window.get());
    task->abort(); // nothing to stop
    delete task;
    QTRY_COMPARE(threadCount(), threadsBefore);
}

// Closing the window ends every running event loop, the step's too: the step must
// stop its workers and not take that for a finished verification.
void TestVerTask::quitWhileHashingEndsLikeAbort()
{
    const QString big = dir.filePath("quit-big");
    QVERIFY(makeSparseFile(QFile::encodeName(big), off_t(16) << 30));
    addRecord(big, m1Digest);
    IFI *bigRecord = files.front();

    bool result = true;
    QTimer::singleShot(0, [&] { result = window->runTask(new VerTask(window.get())); });
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        if (bigRecord->state.load() == StateVerifying) {
            poll.stop();
            QCoreApplication::exit(0);
        }
    });
    poll.start(10);
    const int threadsBefore = threadCount();
    HangGuard guard(hangSeconds);
    QCoreApplication::exec(); // returns once the step has unwound

    QVERIFY(!result);
    QCOMPARE(window->statusLabel->text(), QStringLiteral("Verifycation aborted by user"));
    QCOMPARE(bigRecord->state.load(), int(StateVerifying));
    QCOMPARE(timesInResultLists(bigRecord), 0);
    QTRY_COMPARE(threadCount(), threadsBefore);
}

// Bases QObject and Task, in that order, and nothing else; the run's three
// mutexes are static members of VerTask under its own names.
void TestVerTask::declaredStructure()
{
    VerTask task(window.get());
    QCOMPARE(task.metaObject()->superClass(), &QObject::staticMetaObject);
    QCOMPARE(static_cast<void *>(task.qt_metacast("Task")), static_cast<void *>(static_cast<Task *>(&task)));
    QVERIFY(!task.qt_metacast("RunMutexes"));
    QVERIFY((!std::is_base_of<RunMutexes, VerTask>::value));
    QCOMPARE(&VerTask::filesMutex, &RunMutexes::filesMutex);
    QCOMPARE(&VerTask::reportMutex, &RunMutexes::reportMutex);
    QCOMPARE(&VerTask::statMutex, &RunMutexes::statMutex);
}

QTEST_MAIN(TestVerTask)
#include "tst_vertask.moc"
