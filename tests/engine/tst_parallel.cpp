// The helpers that spread a pass over the processors: the parallel stable sort
// gives exactly std::stable_sort's order, and the chunks of a list handed to
// the threads cover every element once at its position.

#include "engine/run/parallel.h"
#include "engine/run/recordlist.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <random>
#include <utility>
#include <vector>

class TestParallel : public QObject
{
    Q_OBJECT
private slots:
    void stableSortAgreesWithStdStableSort_data();
    void stableSortAgreesWithStdStableSort();
    void iteratorChunksCoverEveryElementOnce();
};

void TestParallel::stableSortAgreesWithStdStableSort_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("keys");
    // Counts 0 and 1 leave nothing to reorder; each count is paired with each of the five kinds of
    // keys, which gives 20 rows.
    for (const int count : { 0, 1, 99999, 1000003 }) {
        for (const char *keys : { "few distinct", "all equal", "ascending", "descending", "distinct" })
            QTest::addRow("%d, %s", count, keys) << count << QString(keys);
    }
}

void TestParallel::stableSortAgreesWithStdStableSort()
{
    // Items equal by key keep their order: the payload (the original position)
    // tells them apart afterwards.
    QFETCH(int, count);
    QFETCH(QString, keys);
    // Seeded from the count, so that every run sorts the same keys.
    std::mt19937 random(static_cast<uint32_t>(count));
    std::vector<std::pair<int, int>> items(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        int key = int(random());
        if (keys == "few distinct")
            key %= 7;
        else if (keys == "all equal")
            key = 0;
        else if (keys == "ascending")
            key = i / 3;
        else if (keys == "descending")
            key = (count - i) / 3;
        items[size_t(i)] = { key, i };
    }
    std::vector<std::pair<int, int>> expected = items;
    // Looks at the key alone, while the final == compares the payload too, so two equal keys in
    // swapped order fail the test.
    const auto byKey
        = [](const std::pair<int, int> &a, const std::pair<int, int> &b) { return a.first < b.first; };
    std::stable_sort(expected.begin(), expected.end(), byKey);
    parallelStableSort(items, byKey);
    QVERIFY(items == expected);
}

void TestParallel::iteratorChunksCoverEveryElementOnce()
{
    std::vector<int> storage(100003);
    RecordList<int *> list;
    for (int &item : storage)
        list.push_back(&item);
    // Holes left by erasures are skipped.
    for (auto it = list.begin(); it != list.end();)
        it = (*it - storage.data()) % 3 == 0 ? list.erase(it) : std::next(it);
    // Taken after the erasures: element 0 of storage is gone, so element 1 stands at index 0, the
    // position its chunk must report.
    const std::vector<int *> inOrder(list.begin(), list.end());
    std::vector<int> seenAt(storage.size(), -1);
    std::atomic<int> states(0);
    parallelIteratorChunks(
        list.begin(), list.end(), list.size(), 1000, 777, [&] { return ++states; },
        [&](int, RecordList<int *>::iterator first, RecordList<int *>::iterator last, size_t index) {
            for (; first != last; ++first, ++index) {
                // Each element has its own slot, so chunks that do not overlap never write to the
                // same one and need no lock.
                int &at = seenAt[size_t(*first - storage.data())];
                at = at == -1 ? int(index) : -2; // -2: seen twice
            }
        });
    for (size_t i = 0; i < inOrder.size(); ++i)
        QCOMPARE(seenAt[size_t(inOrder[i] - storage.data())], int(i));
    // The erased elements must not have been visited: the 33335 multiples of 3 among the 100003
    // slots still hold -1.
    QCOMPARE(size_t(std::count(seenAt.begin(), seenAt.end(), -1)), storage.size() - inOrder.size());
    QVERIFY(states.load() >= 1 && size_t(states.load()) <= parallelThreads(inOrder.size(), 1000));
}

QTEST_GUILESS_MAIN(TestParallel)
#include "tst_parallel.moc"
