// The lists of the run data: the list of records and result lists (chunks of
// slots behaving as a doubly linked list) against std::list, and the list of a
// record's sums (a lone sum lives in the list itself, at any address).

#include "engine/run/recordlist.h"
#include "engine/run/sumlist.h"

#include <QtTest>

#include <cstdio>
#include <iterator>
#include <list>
#include <random>
#include <vector>

namespace
{

using Values = std::vector<int *>;

template <typename List> Values forwards(const List &list)
{
    return Values(list.begin(), list.end());
}

template <typename List> Values backwards(const List &list)
{
    return Values(list.rbegin(), list.rend());
}

} // namespace

class TestRecordList : public QObject
{
    Q_OBJECT
private slots:
    void behavesAsStdList_data();
    void behavesAsStdList();
    void iteratorToTheLastSeesLaterAppends();
    void copiesAndComparisons();
    void sumListOrderAndCopies_data();
    void sumListOrderAndCopies();
};

void TestRecordList::behavesAsStdList_data()
{
    QTest::addColumn<int>("operations");
    QTest::addColumn<int>("eraseShare"); // in percent of the operations
    QTest::addColumn<unsigned>("seed");
    QTest::newRow("short, within one chunk") << 300 << 30 << 1u;
    QTest::newRow("long, mostly appending") << 12000 << 10 << 2u;
    QTest::newRow("long, emptied and refilled") << 12000 << 55 << 3u;
}

void TestRecordList::behavesAsStdList()
{
    // Random appends at both ends, erasures anywhere and pops, mirrored on a
    // std::list; iterators kept across all of it must stay on their elements.
    QFETCH(int, operations);
    QFETCH(int, eraseShare);
    QFETCH(unsigned, seed);
    std::mt19937 random(seed);
    std::vector<int> storage(static_cast<size_t>(operations));
    RecordList<int *> list;
    std::list<int *> model;
    struct Kept {
        RecordList<int *>::iterator at;
        std::list<int *>::iterator modelAt;
    };
    std::vector<Kept> kept;

    for (int i = 0; i < operations; ++i) {
        int *value = random() % 50 == 0 ? nullptr : &storage[size_t(i)]; // null is an element too
        const int dice = int(random() % 100);
        if (dice < eraseShare && !kept.empty()) {
            const size_t k = random() % kept.size();
            const auto next = list.erase(kept[k].at);
            const auto modelNext = model.erase(kept[k].modelAt);
            QCOMPARE(next == list.end(), modelNext == model.end());
            if (modelNext != model.end())
                QCOMPARE(*next, *modelNext);
            kept[k] = kept.back();
            kept.pop_back();
        } else if (dice < eraseShare + 3 && !model.empty()) {
            // A pop takes the element off the kept ones too.
            const bool front = random() % 2;
            int **const gone = front ? &model.front() : &model.back();
            for (size_t k = 0; k < kept.size(); ++k) {
                if (&*kept[k].modelAt == gone) {
                    kept[k] = kept.back();
                    kept.pop_back();
                    break;
                }
            }
            front ? (list.pop_front(), model.pop_front()) : (list.pop_back(), model.pop_back());
        } else if (random() % 2) {
            list.push_back(value);
            model.push_back(value);
            kept.push_back({ std::prev(list.end()), std::prev(model.end()) });
        } else {
            list.push_front(value);
            model.push_front(value);
            kept.push_back({ list.begin(), model.begin() });
        }
        QCOMPARE(list.size(), model.size());
        QCOMPARE(list.empty(), model.empty());
        if (i % 499 == 0 || i + 1 == operations) {
            QVERIFY(forwards(list) == Values(model.begin(), model.end()));
            QVERIFY(backwards(list) == Values(model.rbegin(), model.rend()));
            for (const Kept &k : kept) {
                QCOMPARE(*k.at, *k.modelAt);
                QCOMPARE(std::next(k.at) == list.end(), std::next(k.modelAt) == model.end());
                if (std::next(k.modelAt) != model.end())
                    QCOMPARE(*std::next(k.at), *std::next(k.modelAt));
            }
            if (!model.empty()) {
                QCOMPARE(list.front(), model.front());
                QCOMPARE(list.back(), model.back());
            }
        }
    }
    // Emptied completely by erasures, the list is as new.
    while (!list.empty())
        list.erase(list.begin());
    QVERIFY(list.begin() == list.end());
    list.push_front(&storage[0]);
    QVERIFY(forwards(list) == Values { &storage[0] });
}

void TestRecordList::iteratorToTheLastSeesLaterAppends()
{
    // The command line's printer keeps an iterator to the last record it printed
    // and walks on from it when the workers have appended more.
    std::vector<int> storage(2000);
    RecordList<const int *> list;
    for (size_t i = 0; i < 500; ++i) // exactly one chunk's worth
        list.push_back(&storage[i]);
    auto last = std::prev(list.end());
    size_t seen = 500;
    for (size_t round = 0; round < 3; ++round) {
        for (size_t i = 0; i < 300; ++i)
            list.push_back(&storage[seen + i]);
        for (auto next = std::next(last); next != list.end(); ++next) {
            QCOMPARE(*next, &storage[seen]);
            last = next;
            ++seen;
        }
    }
    QCOMPARE(seen, size_t(1400));
}

void TestRecordList::copiesAndComparisons()
{
    int a = 0, b = 0, c = 0;
    RecordList<int *> list { &a, &b, &c };
    list.erase(std::next(list.begin()));
    RecordList<int *> copy = list;
    QVERIFY(copy == list && forwards(copy) == (Values { &a, &c }));
    copy.push_back(&b);
    QVERIFY(copy != list);
    RecordList<int *> moved = std::move(copy);
    QVERIFY(copy.empty() && moved.size() == 3);
    copy = moved;
    QVERIFY(copy == moved);
    copy.clear();
    QVERIFY(copy.empty() && copy.begin() == copy.end());
    const std::vector<int *> range(moved.begin(), moved.end());
    QVERIFY(RecordList<int *>(range.begin(), range.end()) == moved);
}

void TestRecordList::sumListOrderAndCopies_data()
{
    // The list keeps a lone sum in its own word unless the sum's address is odd.
    QTest::addColumn<int>("oddOnes"); // bit i: the i-th sum at an odd address
    QTest::newRow("all at even addresses") << 0;
    QTest::newRow("the first at an odd one") << 1;
    QTest::newRow("the later ones at odd ones") << 6;
    QTest::newRow("all at odd ones") << 7;
}

void TestRecordList::sumListOrderAndCopies()
{
    QFETCH(int, oddOnes);
    alignas(16) char text[3][16] = {};
    char *s[3];
    for (int i = 0; i < 3; ++i) {
        s[i] = text[i] + ((oddOnes >> i) & 1);
        snprintf(s[i], 8, "s%d", i + 1);
    }
    char *const s1 = s[0], *const s2 = s[1], *const s3 = s[2];
    SumList sums(s1);
    QCOMPARE(sums.size(), size_t(1));
    QVERIFY(sums.front() == s1 && sums.back() == s1);
    sums.push_front(s2);
    sums.push_front(s3);
    const std::vector<char *> order(sums.begin(), sums.end());
    QVERIFY(order == (std::vector<char *> { s3, s2, s1 }));
    QVERIFY(std::vector<char *>(sums.rbegin(), sums.rend()) == (std::vector<char *> { s1, s2, s3 }));
    QCOMPARE(sums.size(), size_t(3));

    // A copy holds the same pointers in elements of its own.
    SumList copy;
    QVERIFY(copy.empty() && copy.begin() == copy.end());
    copy.push_front(s2); // replaced below
    copy = sums;
    QVERIFY(copy == sums);
    auto mine = copy.begin();
    for (auto theirs = sums.begin(); theirs != sums.end(); ++theirs, ++mine)
        QVERIFY(&*mine != &*theirs);
    copy.push_front(s1);
    QVERIFY(copy != sums && copy.front() == s1 && sums.front() == s3);

    SumList moved = std::move(copy);
    QVERIFY(copy.empty() && moved.size() == 4 && moved.back() == s1);
    moved.clear();
    QVERIFY(moved.empty() && moved.begin() == moved.end());

    // A list of one: the same walks both ways, and a copy of its own.
    SumList one(s2);
    QVERIFY(one.size() == 1 && one.front() == s2 && one.back() == s2);
    QVERIFY(std::vector<char *>(one.begin(), one.end()) == std::vector<char *> { s2 });
    QVERIFY(std::vector<char *>(one.rbegin(), one.rend()) == std::vector<char *> { s2 });
    SumList oneCopy(one);
    QVERIFY(oneCopy == one && &oneCopy.front() != &one.front());
    oneCopy.push_front(s3);
    QVERIFY(one.size() == 1 && oneCopy.size() == 2 && oneCopy.back() == s2);
}

QTEST_GUILESS_MAIN(TestRecordList)
#include "tst_recordlist.moc"
