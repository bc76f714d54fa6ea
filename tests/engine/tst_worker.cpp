// The worker loop on real files and real threads: every record handed out ends
// in exactly one result list and is counted once, records already in progress
// or done are skipped, one worker keeps the order of files, and a cancelled run
// leaves the file being hashed in state 1 and in no list.

#include "engine/ifi.h"
#include "engine/run/runlock.h"
#include "engine/run/worker.h"
#include "engine/rundata.h"
#include "support/fixturefiles.h"
#include "support/hangguard.h"
#include "support/rundatacheck.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

namespace
{

// The digest a run must compute for the 63-byte file m1, so records that pair the two end intact.
const char m1Digest[] = "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500";
// Listed for files whose content does not match it, so their records end modified.
const char otherDigest[] = "0000000000000000000000000000000000000000000000000000000000000000";

// Polls the counters and the cursor the way the window's progress refresh does,
// one lock at a time, until stopped.
class ProgressReader
{
public:
    // The thread starts inside the initializer list, so it may read stop before the constructor
    // body runs.
    ProgressReader()
        : thread([this] {
            uint64_t lastCount = 0;
            while (!stop.load()) {
                uint64_t count;
                {
                    RunLock lock(&RunMutexes::statMutex);
                    count = count_checked;
                    (void)size_checked;
                    (void)total_size;
                }
                // Counts may stay equal between two samples but must not drop. The flag is atomic
                // because the test reads it while this thread is still sampling.
                if (count < lastCount)
                    backwards.store(true);
                lastCount = count;
                {
                    RunLock lock(&RunMutexes::filesMutex);
                    // The cursor may be at the end, where there is no record to dereference.
                    if (files_it != files.end())
                        (void)(*files_it)->row;
                }
                std::this_thread::yield();
            }
        })
    {
    }
    // The join has to come before the members go: destroying a std::thread that is still joinable
    // terminates the program.
    ~ProgressReader()
    {
        stop.store(true);
        thread.join();
    }
    std::atomic<bool> stop { false };
    std::atomic<bool> backwards { false };

private:
    // Declared last because members are initialized in declaration order: both flags exist before
    // the thread that uses them starts.
    std::thread thread;
};

} // namespace

class TestWorker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test calls this after each test function and each data row. The records and counters are
    // global, so without it a row would add its records to those of the row before.
    void cleanup() { resetAll(); }
    void everyRecordEndsInOneList_data();
    void everyRecordEndsInOneList();
    void oneWorkerKeepsTheOrderOfFiles();
    void emptyFilesEndsAtOnce();
    void fileGoneSinceTheTotalsCountsItsOldSize();
    void cancelLeavesTheFileBeingHashedInProgress();

private:
    void addRecord(const QString &name, const char *sum, int state = StateNotVerified);
    QTemporaryDir dir;
};

void TestWorker::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("m1"), "012345678901234567890123456789012345678901234567890123456789012"));
    // Sizes run from 0 bytes for f0 to 19303 for f199, so an empty file is among those hashed.
    for (int i = 0; i < 200; ++i)
        QVERIFY(writeFile(dir.filePath(QString("f%1").arg(i)), QByteArray(i * 97, char(i))));
    QVERIFY(QDir(dir.path()).mkdir("directory"));
}

void TestWorker::addRecord(const QString &name, const char *sum, int state)
{
    IFI *record = new IFI(QFile::encodeName(dir.filePath(name)).constData(), sum);
    record->state.store(state);
    files.push_back(record);
}

void TestWorker::everyRecordEndsInOneList_data()
{
    QTest::addColumn<int>("workers");
    QTest::newRow("1") << 1;
    QTest::newRow("4") << 4;
    QTest::newRow("32") << 32;
}

void TestWorker::everyRecordEndsInOneList()
{
    QFETCH(int, workers);
    // Makes 480 records: two in each of 200 rounds, and four more in the 20 rounds where i is a
    // multiple of ten. Of these, 440 start unverified and 40 start in another state.
    for (int i = 0; i < 200; ++i) {
        addRecord(QString("f%1").arg(i), otherDigest);
        addRecord("m1", m1Digest);
        if (i % 10 == 0) {
            addRecord(QString("missing%1").arg(i), m1Digest);
            addRecord("directory", m1Digest);
            addRecord(QString("f%1").arg(i), otherDigest, StateVerifying); // taken by someone else
            addRecord(QString("f%1").arg(i), otherDigest, StateIntact);
        }
    }
    QVERIFY(calcTotals());
    // The states are noted before the run, which overwrites them; afterwards nothing else tells a
    // skipped record from a verified one.
    std::vector<std::pair<IFI *, int>> before;
    uint64_t expectedCount = 0, expectedSize = 0;
    for (IFI *record : files) {
        before.emplace_back(record, record->state.load());
        if (record->state.load() == StateNotVerified) {
            ++expectedCount;
            expectedSize += uint64_t(record->size);
        }
    }

    bool completed;
    {
        // Declared before the reader, so it is destroyed after it and also covers the reader's
        // join.
        HangGuard guard(120);
        ProgressReader reader;
        completed = runVerification(workers);
        QVERIFY(!reader.backwards.load());
    }
    QVERIFY(completed);
    // Read without a lock: the run has returned and the reader is joined.
    QCOMPARE(count_checked, expectedCount);
    QCOMPARE(size_checked, expectedSize);
    QVERIFY(files_it == files.end());
    QCOMPARE(uint64_t(OK_files.size() + int_err_files.size() + not_exists_files.size() + err_files.size()),
        expectedCount);

    for (const auto &entry : before) {
        const IFI *record = entry.first;
        // A record that did not start unverified must keep its state and appear in no list.
        if (entry.second != StateNotVerified) {
            QCOMPARE(record->state.load(), entry.second);
            QCOMPARE(timesInResultLists(record), 0);
            continue;
        }
        const int state = record->state.load();
        QVERIFY(state >= StateIntact && state <= StateError);
        const ResultList *list = resultListFor(state);
        // One appearance over all the lists, and that one in the list of its state, together rule
        // out both duplicates and a wrong list.
        QCOMPARE(timesInResultLists(record), 1);
        QVERIFY(std::find(list->begin(), list->end(), record) != list->end());
        QCOMPARE(record->owner, int64_t(1));
    }
    // What the outcomes are: M1 intact, others modified, missing ones not found,
    // the directory an error with its reason.
    QCOMPARE(OK_files.size(), size_t(200));
    QCOMPARE(int_err_files.size(), size_t(200));
    QCOMPARE(not_exists_files.size(), size_t(20));
    QCOMPARE(err_files.size(), size_t(20));
    for (const IFI *record : err_files)
        QCOMPARE(record->error, EISDIR);
    for (const IFI *record : OK_files)
        QCOMPARE(QByteArray(record->curSum, 64), QByteArray(m1Digest));
}

void TestWorker::oneWorkerKeepsTheOrderOfFiles()
{
    // Even positions are intact and odd ones modified, so neighbouring records go to different
    // lists.
    for (int i = 0; i < 50; ++i)
        addRecord(i % 2 ? QString("f%1").arg(i) : QString("m1"), i % 2 ? otherDigest : m1Digest);
    QVERIFY(runVerification(1));
    ResultList merged;
    for (const IFI *record : files) {
        const ResultList *list = resultListFor(record->state.load());
        QVERIFY(list);
        merged.push_back(record);
    }
    ResultList inLists;
    auto ok = OK_files.begin();
    auto modified = int_err_files.begin();
    // Rebuilds the order of files by taking the next entry from the list each record's state
    // names. If OK_files held the third record before the first, the first step would already give
    // the wrong pointer and the comparison would fail.
    for (const IFI *record : files)
        inLists.push_back(record->state.load() == StateIntact ? *ok++ : *modified++);
    QCOMPARE(inLists, merged);
}

void TestWorker::emptyFilesEndsAtOnce()
{
    HangGuard guard(60);
    QVERIFY(runVerification(16));
    QCOMPARE(count_checked + size_checked, uint64_t(0));
    QVERIFY(OK_files.empty() && int_err_files.empty() && not_exists_files.empty() && err_files.empty());
}

void TestWorker::fileGoneSinceTheTotalsCountsItsOldSize()
{
    QFile gone(dir.filePath("gone"));
    QVERIFY(gone.open(QIODevice::WriteOnly) && gone.write(QByteArray(500, 'g')) == 500);
    // Closing flushes QFile's buffer, so the totals find all 500 bytes on disk.
    gone.close();
    addRecord("gone", m1Digest);
    addRecord("m1", m1Digest);
    QVERIFY(calcTotals());
    // Removed only after the totals have measured it and before a worker opens it.
    QVERIFY(gone.remove());
    QVERIFY(runVerification(2));
    QCOMPARE(files.front()->state.load(), int(StateNotFound));
    QCOMPARE(not_exists_files, ResultList { files.front() });
    QCOMPARE(size_checked, uint64_t(500 + 63)); // the size measured by the totals
    QCOMPARE(count_checked, uint64_t(2));
}

void TestWorker::cancelLeavesTheFileBeingHashedInProgress()
{
    // A sparse file that takes seconds to hash, followed by small files.
    QVERIFY(makeSparseFile(QFile::encodeName(dir.filePath("big")), off_t(16) << 30));
    addRecord("big", otherDigest);
    for (int i = 0; i < 100; ++i)
        addRecord(QString("f%1").arg(i), otherDigest);
    QVERIFY(calcTotals());
    // With one worker and the big file first, nothing can finish before the cancel.
    IFI *bigRecord = files.front();

    CancelFlag cancel(0);
    HangGuard guard(120);
    // Starts true, so only the run's own result can make the check below pass.
    bool completed = true;
    std::thread run([&] { completed = runVerification(1, &cancel); });
    QTRY_COMPARE_WITH_TIMEOUT(bigRecord->state.load(), int(StateVerifying), 10000);
    // The state changes before the hashing is done; the pause lets the worker get into the file's
    // data before the cancel.
    QTest::qWait(50);
    cancel.store(1);
    // The counters, lists and cursor are read without locks below, which needs the worker
    // finished.
    run.join();

    QVERIFY(!completed);
    QCOMPARE(bigRecord->state.load(), int(StateVerifying));
    // No digest of the part already read is left behind.
    QVERIFY(bigRecord->curSum == nullptr);
    QCOMPARE(timesInResultLists(bigRecord), 0);
    QCOMPARE(count_checked, uint64_t(0));
    QCOMPARE(size_checked, uint64_t(0));
    // The records after it were never handed out.
    for (const IFI *record : files) {
        if (record != bigRecord)
            QCOMPARE(record->state.load(), int(StateNotVerified));
    }
    // The cursor moved past the big file when it was handed out and stopped at the second record.
    QVERIFY(*files_it == *std::next(files.begin()));
}

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
