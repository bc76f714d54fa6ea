// Records and the run data: ownership of the strings, the order of the sums,
// hand-over and write-back, result lists, sizes, totals and the reset.
// Double frees and leaks show under the AddressSanitizer build; the plain build
// checks the allocator's figures instead.

#include "engine/ifi.h"
#include "engine/run/outcome.h"
#include "engine/rundata.h"
#include "support/fixturefiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{

// Exactly 64 characters each: the tests copy 64 bytes of them into curSum, without the ending
// null, and compare those bytes with the whole string.
const char sumA[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const char sumB[] = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const char sumC[] = "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc";

// Front to back and by content, so an expected list can be written out in text. Where the identity
// of the pointers matters, the tests compare the lists themselves.
QStringList sumsOf(const IFI &record)
{
    QStringList texts;
    for (const char *sum : record.sums)
        texts << QString::fromLatin1(sum);
    return texts;
}

// GCC defines the macro, Clang answers through __has_feature. That query stands in an #if of its
// own because a preprocessor without it could not parse the call.
bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// Bytes handed out by glibc's malloc and not yet freed. The sanitizer puts its own allocator in
// place of malloc, so the figure is used only when sanitized() is false.
size_t heapInUse()
{
    return mallinfo2().uordblks;
}

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this after each test function and each data row. The list of records, the
    // result lists and the totals are global, so without it a row would begin with the leavings of
    // the one before.
    void cleanup() { resetAll(); }

    void constructionAndSumOrder();
    void handOverRefusesRecordsInProgressOrDone_data();
    void handOverRefusesRecordsInProgressOrDone();
    void handOverAndWriteBackShareStrings();
    void ownershipFreesEachStringOnce();
    void addToResultsByState_data();
    void addToResultsByState();
    void everyOutcomeOfTheTableHasAListOfItsOwn();
    void readSize();
    void calcTotalsAndResetAll();
    void calcTotalsOverManyChunks();
    void cancelledCalcTotalsStoresNothing();
};

void TestRecords::constructionAndSumOrder()
{
    char name[] = "/some/path";
    IFI record(name, sumA);
    name[1] = 'X'; // the record holds its own copy
    // 1 for a record built from a path and a sum, 0 for a default one, as checked on the copy
    // below.
    QCOMPARE(record.owner, int64_t(1));
    QCOMPARE(QByteArray(record.fileName), QByteArray("/some/path"));
    QVERIFY(record.curSum == nullptr);
    QCOMPARE(record.state.load(), int(StateNotVerified));
    QCOMPARE(record.size, int64_t(0));
    QCOMPARE(record.row, int64_t(0));
    // addSum puts the new sum at the front, so the constructor's sum ends up last: A, then B A,
    // then C B A.
    record.addSum(sumB);
    record.addSum(sumC);
    QCOMPARE(sumsOf(record), QStringList({ sumC, sumB, sumA }));

    IFI copy;
    QCOMPARE(copy.owner, int64_t(0));
    QVERIFY(copy.fileName == nullptr && copy.curSum == nullptr && copy.sums.empty());
    QCOMPARE(copy.state.load(), int(StateNotVerified));
}

void TestRecords::handOverRefusesRecordsInProgressOrDone_data()
{
    QTest::addColumn<int>("state");
    // Relies on the states from StateVerifying to StateError being consecutive numbers with
    // StateNotVerified outside them, as that is the one state handOver accepts.
    for (int state = StateVerifying; state <= StateError; ++state)
        QTest::addRow("state %d", state) << state;
}

void TestRecords::handOverRefusesRecordsInProgressOrDone()
{
    QFETCH(int, state);
    IFI record("/x", sumA);
    record.state.store(state);
    IFI copy;
    // True means refused. The copy must then be left exactly as constructed, and the record's
    // state as it was.
    QVERIFY(record.handOver(&copy));
    QCOMPARE(record.state.load(), state);
    QVERIFY(copy.fileName == nullptr);
    QVERIFY(copy.sums.empty());
    QCOMPARE(copy.owner, int64_t(0));
}

void TestRecords::handOverAndWriteBackShareStrings()
{
    IFI record("/x", sumA);
    record.addSum(sumB);
    // Size and row differ from the 0 of a new record, so the checks on the copy can tell that they
    // were carried over.
    record.size = 42;
    record.row = 7;
    IFI copy;
    // False means handed over. Only the record moves to StateVerifying; the copy stays at
    // StateNotVerified until its outcome is stored.
    QVERIFY(!record.handOver(&copy));
    QCOMPARE(record.state.load(), int(StateVerifying));
    QCOMPARE(copy.owner, int64_t(0));
    QCOMPARE(copy.state.load(), int(StateNotVerified));
    QVERIFY(copy.fileName == record.fileName);
    QCOMPARE(copy.sums, record.sums); // the same string pointers in new nodes
    // front() gives a reference, so this compares the addresses of the list elements, not of the
    // strings they point to.
    QVERIFY(&copy.sums.front() != &record.sums.front());
    QCOMPARE(copy.size, int64_t(42));
    QCOMPARE(copy.row, int64_t(7));

    // The buffer goes to the record by pointer in takeResult and is not duplicated. It has no
    // ending null, so every read of it gives the length 64.
    copy.curSum = new char[64];
    memcpy(copy.curSum, sumB, 64);
    copy.state.store(StateIntact);
    record.takeResult(&copy);
    QCOMPARE(record.state.load(), int(StateIntact));
    QVERIFY(record.curSum == copy.curSum);
    QCOMPARE(record.owner, int64_t(1));
    QCOMPARE(QByteArray(record.curSum, 64), QByteArray(sumB));

    // An error outcome carries its reason.
    IFI failing("/y", sumA);
    // Its curSum is left null, and the record must show null too after taking the result.
    IFI failingCopy;
    QVERIFY(!failing.handOver(&failingCopy));
    failingCopy.state.store(StateError);
    failingCopy.error = EACCES;
    failing.takeResult(&failingCopy);
    QCOMPARE(failing.state.load(), int(StateError));
    QCOMPARE(failing.error, EACCES);
    QVERIFY(failing.curSum == nullptr);
}

void TestRecords::ownershipFreesEachStringOnce()
{
    // A record outlives its working copy with every string intact (a free by the
    // copy would be a use after free here, fatal under the sanitizer).
    const size_t before = heapInUse();
    // The rounds make a small leak stand out: one 64-byte sum lost per round adds up to at least
    // 64,000 bytes, far beyond the 4096 allowed at the end for unrelated allocations.
    for (int round = 0; round < 1000; ++round) {
        auto *record = new IFI("/a/fairly/long/path/to/make/the/string/count", sumA);
        record->addSum(sumB);
        auto *copy = new IFI;
        QVERIFY(!record->handOver(copy));
        copy->curSum = new char[64];
        memcpy(copy->curSum, sumC, 64);
        copy->state.store(StateModified);
        record->takeResult(copy);
        // Deleted before the record is read: the path and sums it shared, and the curSum that was
        // allocated through it, must all survive.
        delete copy;
        QCOMPARE(QByteArray(record->fileName), QByteArray("/a/fairly/long/path/to/make/the/string/count"));
        QCOMPARE(sumsOf(*record), QStringList({ sumB, sumA }));
        QCOMPARE(QByteArray(record->curSum, 64), QByteArray(sumC));
        delete record;
    }
    // Everything the rounds allocated is back: nothing leaked, nothing freed twice.
    if (!sanitized())
        QVERIFY2(heapInUse() <= before + 4096, qPrintable(QString::number(heapInUse() - before)));
}

void TestRecords::addToResultsByState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("list"); // index into the four lists, -1 for none
    QTest::newRow("not verified") << int(StateNotVerified) << -1;
    QTest::newRow("being verified") << int(StateVerifying) << -1;
    QTest::newRow("intact") << int(StateIntact) << 0;
    QTest::newRow("modified") << int(StateModified) << 1;
    QTest::newRow("not found") << int(StateNotFound) << 2;
    QTest::newRow("error") << int(StateError) << 3;
}

void TestRecords::addToResultsByState()
{
    QFETCH(int, state);
    QFETCH(int, list);
    // In the order of the indexes in the list column.
    const ResultList *lists[] = { &OK_files, &int_err_files, &not_exists_files, &err_files };
    // Two records in the same state, added one after the other, show that a list keeps the order
    // of adding.
    IFI earlier("/earlier", sumA);
    earlier.state.store(state);
    IFI record("/x", sumA);
    record.state.store(state);
    earlier.addToResults();
    record.addToResults();
    for (int i = 0; i < 4; ++i) {
        if (i == list)
            QCOMPARE(*lists[i], ResultList({ &earlier, &record }));
        else
            QVERIFY(lists[i]->empty());
    }
    // The lists hold bare pointers to the two local records, so they are emptied before those go
    // out of scope.
    clearResults();
    for (const ResultList *l : lists)
        QVERIFY(l->empty());
    QCOMPARE(record.state.load(), state); // untouched by clearing
    // The state table's outcomes are the states with a result list.
    QCOMPARE(stateRow(state)->outcome, list >= 0);
    QCOMPARE(resultListOf(state), list >= 0 ? lists[list] : nullptr);
}

// The system log and the reports walk the list of each outcome row without asking
// whether it has one.
void TestRecords::everyOutcomeOfTheTableHasAListOfItsOwn()
{
    QSet<const ResultList *> seen;
    // Keeps the records alive until the function ends, since the result lists only point to them.
    std::vector<std::unique_ptr<IFI>> records;
    for (const StateRow &row : stateRows()) {
        ResultList *list = resultListOf(row.state);
        QCOMPARE(list != nullptr, row.outcome);
        if (!list)
            continue;
        // Two outcomes sharing a list would mix their records in whatever walks the lists by
        // outcome.
        QVERIFY2(!seen.contains(list), row.jsonName);
        seen.insert(list);
        records.push_back(std::make_unique<IFI>("/x", sumA));
        records.back()->state.store(row.state);
        records.back()->addToResults();
        QCOMPARE(*list, ResultList({ records.back().get() }));
    }
    // Numbers that are no state give null.
    for (int noState : { -1, 1000 })
        QCOMPARE(resultListOf(noState), nullptr);
    clearResults();
    // Fails if clearResults misses a list that the state table leads to.
    for (const ResultList *list : seen)
        QVERIFY(list->empty());
}

void TestRecords::readSize()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("file");
    QVERIFY(writeFile(file, QByteArray(1234, 'x')));
    QVERIFY(QFile::link(file, dir.filePath("link")));
    QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath("dangling")));

    const struct {
        QString path;
        int64_t size;
    } cases[] = {
        { file, 1234 },
        { dir.filePath("link"), 1234 }, // links are followed
        { dir.filePath("dangling"), 0 },
        { dir.filePath("missing"), 0 },
        { file + "/below-a-file", 0 },
    };
    for (const auto &c : cases) {
        IFI record(QFile::encodeName(c.path).constData(), sumA);
        // A stale value, so a path that cannot be measured has to overwrite it with 0 and not just
        // leave it.
        record.size = 99;
        QCOMPARE(record.readSize(), c.size);
        QCOMPARE(record.size, c.size);
    }
}

void TestRecords::calcTotalsAndResetAll()
{
    // Empty: totals stay 0, and a reset only clears.
    QVERIFY(calcTotals());
    QCOMPARE(total_size, uint64_t(0));
    QCOMPARE(total_count, uint64_t(0));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("a"), QByteArray(100, 'a')));
    QVERIFY(writeFile(dir.filePath("b"), QByteArray(23, 'b')));
    // The missing file still counts as a record and adds 0 bytes: 100 + 0 + 23 = 123 bytes in 3
    // records.
    for (const char *name : { "a", "missing", "b" })
        files.push_back(new IFI(QFile::encodeName(dir.filePath(name)).constData(), sumA));
    QVERIFY(calcTotals());
    QCOMPARE(total_size, uint64_t(123));
    QCOMPARE(total_count, uint64_t(3));
    QCOMPARE(files.front()->size, int64_t(100));

    // Made nonzero so that the reset has something to undo; the four figures are then summed in
    // one check.
    size_checked = 5;
    count_checked = 1;
    files.front()->state.store(StateIntact);
    files.front()->addToResults();
    resetAll();
    QVERIFY(files.empty());
    QVERIFY(OK_files.empty());
    QCOMPARE(total_size + total_count + size_checked + count_checked, uint64_t(0));

    // Reset on an empty run data again is harmless.
    err_files.push_back(nullptr);
    // The null entry just added shows that the reset does not look into the records of a result
    // list.
    resetAll();
    QVERIFY(err_files.empty());
}

// Long lists are measured in chunks of records, on several threads once they
// are long enough: every chunk's part counts, once.
void TestRecords::calcTotalsOverManyChunks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    constexpr int distinct = 10000, listings = 5;
    std::vector<QByteArray> paths;
    uint64_t distinctSize = 0;
    for (int i = 0; i < distinct; ++i) {
        // Sizes run from 1 to 13 and start over, never 0, so a record left out or counted twice
        // changes the total. The 10,000 files make 69,985 bytes, the five listings 349,925.
        const int size = 1 + i % 13;
        paths.push_back(QFile::encodeName(dir.filePath(QString::number(i))));
        QVERIFY(writeFile(paths.back(), QByteArray(size, 'x')));
        distinctSize += uint64_t(size);
    }
    // The same files listed again and again: 50,000 records.
    for (int round = 0; round < listings; ++round) {
        for (const QByteArray &path : paths)
            files.push_back(new IFI(path.constData(), sumA));
    }
    QVERIFY(calcTotals());
    QCOMPARE(total_count, uint64_t(distinct * listings));
    QCOMPARE(total_size, distinctSize * listings);
    // The index starts over with each listing, as the sizes do: record 10,000 is file 0 again,
    // with size 1, where 1 + 10000 % 13 would give 4.
    int i = 0;
    for (const IFI *record : files) {
        if (record->size != 1 + i % 13)
            QFAIL(qPrintable(QString("record %1 has size %2").arg(i).arg(record->size)));
        i = (i + 1) % distinct;
    }

    // Fewer records than make a second thread, still several chunks.
    for (int n = 0; n < (listings - 1) * distinct; ++n) {
        // The list holds bare pointers, so the record is deleted before its slot is popped.
        // Removing 40,000 from the end leaves the first listing.
        delete files.back();
        files.pop_back();
    }
    // A second call replaces the totals and does not add to them: 69,985 bytes, not 419,910.
    QVERIFY(calcTotals());
    QCOMPARE(total_count, uint64_t(distinct));
    QCOMPARE(total_size, distinctSize);
}

void TestRecords::cancelledCalcTotalsStoresNothing()
{
    // The root directory exists, so a count that ran would have a record to report.
    files.push_back(new IFI("/", sumA));
    total_count = 0;
    // Set before the call, so calcTotals finds itself cancelled from the start and returns false.
    CancelFlag cancel(1);
    QVERIFY(!calcTotals(&cancel));
    QCOMPARE(total_count, uint64_t(0));
    QCOMPARE(total_size, uint64_t(0));
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
