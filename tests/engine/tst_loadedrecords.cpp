// Ownership of the records of a loaded list: each is made with new and owns its
// name and sums, made with strdup, so that whoever releases them by those rules
// (the reset, the filter, a list of one's own, code that frees the strings by
// hand, in any order) frees each once; working copies and added sums keep their
// own rules, and a load that fails or is cancelled leaves nothing. A double
// free, a mismatched release or a use after free shows under the
// AddressSanitizer build, a leak under LeakSanitizer; the plain build checks the
// allocator's figures instead (and a string that free() does not own ends it).

#include "engine/ifi.h"
#include "engine/list/listloader.h"
#include "engine/list/pathfilter.h"
#include "engine/run/runlock.h"
#include "engine/rundata.h"
#include "support/filedigest.h"
#include "support/fixturefiles.h"
#include "support/hangguard.h"
#include "support/processfigures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <malloc.h>
#include <map>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What a record must hold: its name and its sums, the one added last first.
using Expected = std::map<QByteArray, QList<QByteArray>>;

QList<QByteArray> sumsOf(const IFI *record)
{
    QList<QByteArray> sums;
    for (const char *sum : record->sums)
        sums << QByteArray(sum);
    return sums;
}

// Every record of records is intact: a freed string would differ, or be
// reported by the sanitizer when read.
bool intact(const IFIList &records, const Expected &expected)
{
    for (const IFI *record : records) {
        const auto found = expected.find(QByteArray(record->fileName));
        if (found == expected.end() || sumsOf(record) != found->second)
            return false;
    }
    return true;
}

} // namespace

class TestLoadedRecords : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { resetAll(); }
    // First: the memory that later tests free would be room within its limits.
    void loadsShortOfMemoryLeaveNothing();
    void releasedByHandAsTheirOwnerSays();
    void resetAllFreesALoadedRun();
    void recordsDeletedOneByOneInAnyOrder();
    void workingCopyAndAddedSumsOfALoadedRecord();
    void cancelledLoadsLeaveNothing();

private:
    QTemporaryDir dir;
    QByteArray root;
    QByteArray listPath;
    QByteArray realFile;
    QByteArray realDigest;
    Expected expected;
    size_t lines = 0;
};

void TestLoadedRecords::initTestCase()
{
    QVERIFY(dir.isValid());
    root = QFile::encodeName(dir.path());
    realFile = root + "/real";
    QVERIFY(writeFile(realFile, QByteArray(3000, 'r')));
    realDigest = digestOf(realFile);
    QVERIFY(symlink("real", (root + "/link").constData()) == 0);

    // Enough paths for several blocks of records made on several threads; some
    // listed twice, so that their records have a sum of their own added.
    const size_t paths = HangGuard::sanitized() ? 30000 : 120000;
    QByteArray list;
    std::mt19937 random(7);
    for (size_t i = 0; i < paths; ++i) {
        const QByteArray path
            = root + (i % 3 ? "/absent/a" : "/absent/b") + QByteArray::number(qulonglong(i));
        const QByteArray sum = QByteArray::number(qulonglong(random()), 16).rightJustified(64, '0');
        list += sum + "  " + path + "\n";
        expected[path].prepend(sum);
        if (i % 10 == 0) {
            list += "dup" + sum.mid(3) + " " + path + "\n";
            expected[path].prepend("dup" + sum.mid(3));
        }
    }
    list += realDigest + " " + realFile + "\n" + QByteArray(64, 'e') + " " + root + "/link\n";
    expected[realFile] = { realDigest };
    expected[root + "/link"] = { realDigest, QByteArray(64, 'e') }; // its own, then its target's
    lines = expected.size();
    listPath = root + "/gostsums.txt";
    QVERIFY(writeFile(listPath, list));
}

void TestLoadedRecords::loadsShortOfMemoryLeaveNothing()
{
    if (HangGuard::sanitized())
        QSKIP("a sanitizer's runtime cannot work under an address-space limit");
    // Under address-space limits from too little to enough, a load either
    // appends every record or runs out of memory and appends none. Large
    // blocks are mapped and unmapped on their own, so that what one load frees
    // is not room within the limit for the next.
    QVERIFY(mallopt(M_MMAP_THRESHOLD, 64 * 1024) == 1);
    const rlim_t used = rlim_t(addressSpaceInUse());
    QVERIFY(used > 0);
    struct rlimit saved;
    QVERIFY(getrlimit(RLIMIT_AS, &saved) == 0);
    const size_t before = heapInUse();
    int outOfMemory = 0, loaded = 0;
    for (rlim_t extra = rlim_t(4) << 20; extra <= rlim_t(1) << 30; extra += extra / 2) {
        IFIList records;
        struct rlimit limited = saved;
        limited.rlim_cur = used + extra;
        QVERIFY(setrlimit(RLIMIT_AS, &limited) == 0);
        const int result = loadChecksumList(listPath.constData(), records);
        QVERIFY(setrlimit(RLIMIT_AS, &saved) == 0);
        QVERIFY2(result == ListLoaded || result == ListOutOfMemory, qPrintable(QString::number(result)));
        QCOMPARE(records.size(), result == ListLoaded ? lines : size_t(0));
        (result == ListLoaded ? loaded : outOfMemory) += 1;
        for (IFI *record : records)
            delete record;
        records.clear();
        QVERIFY2(heapInUse() <= before + 65536, qPrintable(QString::number(qint64(heapInUse() - before))));
    }
    QVERIFY(outOfMemory > 0 && loaded > 0);
}

void TestLoadedRecords::releasedByHandAsTheirOwnerSays()
{
    // Code that knows only the record's rules releases a loaded list: each
    // string of an owning record with free(), its computed sum with delete[],
    // the record itself with the global operator delete after its destructor
    // (which, the strings gone and owner 0, frees nothing but list nodes).
    const size_t before = heapInUse();
    IFIList records;
    QCOMPARE(loadChecksumList(listPath.constData(), records), int(ListLoaded));
    QCOMPARE(records.size(), lines);
    QVERIFY(intact(records, expected));
    for (IFI *record : records) {
        IFI copy;
        if (!record->handOver(&copy)) { // gives the records of present files a computed sum
            copy.check();
            record->takeResult(&copy);
        }
        QCOMPARE(record->owner, int64_t(RecordOwnsStrings));
        free(record->fileName);
        delete[] record->curSum;
        for (char *sum : record->sums)
            free(sum);
        record->fileName = record->curSum = nullptr;
        record->owner = RecordSharesStrings;
        record->~IFI();
        ::operator delete(record);
    }
    records.clear();
    if (!HangGuard::sanitized())
        QVERIFY2(heapInUse() <= before + 65536, qPrintable(QString::number(qint64(heapInUse() - before))));
}

void TestLoadedRecords::resetAllFreesALoadedRun()
{
    resetAll();
    const size_t before = heapInUse();
    // Records made one by one share the list with the loaded ones.
    files.push_back(new IFI("/made/first", "s1"));
    QCOMPARE(loadChecksumList(listPath.constData(), files), int(ListLoaded));
    files.push_back(new IFI("/made/last", "s2"));
    QCOMPARE(files.size(), lines + 2);
    for (const IFI *record : files)
        QCOMPARE(record->owner, int64_t(RecordOwnsStrings));

    // A run: the filter drops a third, the totals and the verification go over
    // the rest. Every record ends with a computed sum of its own, as in a list of
    // present files: the absent ones are given one.
    QVERIFY(removeIgnored(files, PathFilter({}, { ".*/absent/b.*", "/made/first" })));
    QVERIFY(calcTotals());
    files.front()->addSum("added to a loaded record");
    for (IFI *record : files) {
        IFI copy;
        if (record->handOver(&copy))
            continue;
        copy.check();
        if (copy.state.load() == StateNotFound) {
            copy.curSum = new char[64];
            memset(copy.curSum, 'c', 64);
            copy.state.store(StateModified);
        }
        record->takeResult(&copy);
        RunLock lock(&RunMutexes::reportMutex);
        record->addToResults();
    }
    {
        Expected run = expected;
        run[files.front()->fileName].prepend("added to a loaded record");
        run["/made/last"] = { "s2" };
        QVERIFY(intact(files, run));
    }
    QCOMPARE(OK_files.size(), size_t(2)); // the file and its link
    QCOMPARE(OK_files.front()->owner, int64_t(RecordOwnsStrings));

    resetAll();
    if (!HangGuard::sanitized())
        QVERIFY2(heapInUse() <= before + 65536, qPrintable(QString::number(qint64(heapInUse() - before))));
}

void TestLoadedRecords::recordsDeletedOneByOneInAnyOrder()
{
    const size_t before = heapInUse();
    IFIList records;
    QCOMPARE(loadChecksumList(listPath.constData(), records), int(ListLoaded));
    std::vector<IFI *> order(records.begin(), records.end());
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    // The records still listed stay whole while the others go.
    for (size_t i = 0; i < order.size(); ++i) {
        if (i % 20000 == 0) {
            IFIList rest(order.begin() + ptrdiff_t(i), order.end());
            QVERIFY(intact(rest, expected));
        }
        delete order[i];
    }
    records.clear();
    std::vector<IFI *>().swap(order);
    if (!HangGuard::sanitized())
        QVERIFY2(heapInUse() <= before + 65536, qPrintable(QString::number(qint64(heapInUse() - before))));
}

void TestLoadedRecords::workingCopyAndAddedSumsOfALoadedRecord()
{
    const size_t before = heapInUse();
    IFIList records;
    const QByteArray list = root + "/one.txt";
    QVERIFY(
        writeFile(list, QByteArray(64, 'e') + " " + realFile + "\n" + realDigest + " " + realFile + "\n"));
    QCOMPARE(loadChecksumList(list.constData(), records), int(ListLoaded));
    QCOMPARE(records.size(), size_t(1));
    IFI *record = records.front();

    for (int round = 0; round < 3; ++round) {
        // The copy shares every string; the record takes the outcome and its
        // computed sum, and still owns all of them.
        IFI *copy = new IFI;
        QVERIFY(!record->handOver(copy));
        QCOMPARE(copy->owner, int64_t(RecordSharesStrings));
        QVERIFY(copy->fileName == record->fileName && copy->sums == record->sums);
        copy->check();
        QCOMPARE(copy->state.load(), int(StateIntact));
        record->takeResult(copy);
        delete copy;
        QCOMPARE(record->owner, int64_t(RecordOwnsStrings));
        QCOMPARE(QByteArray(record->curSum, 64), realDigest);
        QCOMPARE(QByteArray(record->fileName), realFile);
        record->addSum("added");
        record->state.store(StateNotVerified); // a second round frees the old computed sum
    }
    QCOMPARE(
        sumsOf(record), (QList<QByteArray> { "added", "added", "added", realDigest, QByteArray(64, 'e') }));
    delete record;
    records.clear();
    if (!HangGuard::sanitized())
        QVERIFY2(heapInUse() <= before + 4096, qPrintable(QString::number(qint64(heapInUse() - before))));
}

void TestLoadedRecords::cancelledLoadsLeaveNothing()
{
    // Cancelled at moments spread over a load: either the load ended before the
    // cancel and appended everything, or it appended nothing; either way all of
    // it goes with the records.
    HangGuard guard(HangGuard::scaled(120));
    const size_t before = heapInUse();
    IFI *earlier = new IFI("/earlier", "s0");
    int cancelled = 0;
    for (int delayMs = 0; delayMs <= 150; delayMs += 10) {
        IFIList records { earlier };
        CancelFlag cancel(delayMs == 0 ? 1 : 0);
        int result = -100;
        std::thread load([&] { result = loadChecksumList(listPath.constData(), records, &cancel); });
        if (delayMs > 0)
            QTest::qSleep(delayMs);
        cancel.store(1);
        load.join();
        QVERIFY2(result == ListLoaded || result == ListLoadCancelled, qPrintable(QString::number(result)));
        QCOMPARE(records.front(), earlier);
        QCOMPARE(records.size(), result == ListLoaded ? lines + 1 : size_t(1));
        cancelled += result == ListLoadCancelled;
        records.pop_front();
        for (IFI *record : records)
            delete record;
    }
    delete earlier;
    QVERIFY(cancelled > 0);
    if (!HangGuard::sanitized())
        QVERIFY2(heapInUse() <= before + 65536, qPrintable(QString::number(qint64(heapInUse() - before))));
}

QTEST_GUILESS_MAIN(TestLoadedRecords)
#include "tst_loadedrecords.moc"
