// The order of the results table through its sort proxy, against Qt's own
// QSortFilterProxyModel with the status column's lessThan on the cells' values,
// and against a plain stable sort by that lessThan: the proxy's settings, its
// lessThan on every pair of tricky names and of states, random tables with every
// state and every kind of name, every column and order, rows changing under a
// sorted view, header clicks on a real view, and loads replacing a sorted table.

#include "engine/list/pathorder.h"
#include "engine/rundata.h"
#include "support/referenceproxy.h"
#include "view/sortfilterproxymodel.h"
#include "view/vertablemodel.h"

#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTranslator>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <type_traits>
#include <utility>

namespace
{

// The proxy under test with its lessThan, protected as in the base class, in reach.
class ComparingProxy : public SortFilterProxyModel
{
public:
    using SortFilterProxyModel::lessThan;
};

// Whether lessThan can be called on a const T from outside the class.
template <typename T, typename = void> struct PublicLessThan : std::false_type {
};
template <typename T>
struct PublicLessThan<T,
    std::void_t<decltype(std::declval<const T &>().lessThan(QModelIndex(), QModelIndex()))>>
    : std::true_type {
};
static_assert(!PublicLessThan<SortFilterProxyModel>::value && !PublicLessThan<QSortFilterProxyModel>::value,
    "lessThan keeps the base class's protected access");
static_assert(PublicLessThan<ComparingProxy>::value, "the tests reach lessThan through ComparingProxy");

// Pieces of names: ASCII of both cases, UTF-8 of two, three and four bytes (the
// last two on both sides of the surrogates in UTF-16), noncharacters, then a byte
// order mark and byte sequences that are not UTF-8.
const char *const pieces[] = { "/", "a", "A", "b", "Z", "_", " ", "9", "usr", "\xd1\x84", "\xe2\x82\xac",
    "\xee\x80\x80", "\xef\xbf\xbd", "\xef\xbf\xbe", "\xef\xb7\x90", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf",
    "\xef\xbb\xbf", "\xff", "\xc3", "\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf5\x80\x80\x80", "\xe2\x82" };
constexpr size_t utf8Pieces = 17; // the pieces before the byte order mark
const int states[]
    = { StateNotVerified, StateVerifying, StateIntact, StateModified, StateNotFound, StateError, 9, -1 };

enum NameOrder { Shuffled, PathOrder };
enum Names { Utf8Names, AnyBytes };

// Owns the records of one table, as files owns those of a run.
struct Records {
    std::vector<std::unique_ptr<IFI>> owned;
    IFIList list;

    void add(const QByteArray &name, int state)
    {
        owned.emplace_back(
            new IFI(name.constData(), "0000000000000000000000000000000000000000000000000000000000000000"));
        owned.back()->state.store(state);
        list.push_back(owned.back().get());
    }
    IFI *at(int row) const { return *std::next(list.begin(), row); }
};

QByteArray randomName(std::mt19937 &random, Names names)
{
    // Some names start with a piece rather than a slash: a leading byte order mark.
    QByteArray name = random() % 8 == 0 ? QByteArray() : QByteArray("/");
    const size_t choices = names == Utf8Names ? utf8Pieces : std::size(pieces);
    for (int i = int(random() % 6); i > 0; --i)
        name += pieces[random() % choices];
    return name;
}

// count rows: random names (one in ten a repeat of an earlier one) and states;
// with Shuffled, one row in a hundred without a record.
std::unique_ptr<Records> randomRecords(int count, Names names, NameOrder order, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<QByteArray> chosen;
    for (int i = 0; i < count; ++i)
        chosen.push_back(!chosen.empty() && random() % 10 == 0 ? chosen[random() % chosen.size()]
                                                               : randomName(random, names));
    if (order == PathOrder)
        std::stable_sort(chosen.begin(), chosen.end(), [](const QByteArray &a, const QByteArray &b) {
            return pathLess(std::string_view(a.constData(), size_t(a.size())),
                std::string_view(b.constData(), size_t(b.size())));
        });
    auto records = std::make_unique<Records>();
    for (const QByteArray &name : chosen) {
        if (order == Shuffled && random() % 100 == 0)
            records->list.push_back(nullptr);
        else
            records->add(name, states[random() % std::size(states)]);
    }
    return records;
}

QString hexName(const IFI *record)
{
    return QString::fromLatin1(record ? QByteArray(record->fileName).toHex() : QByteArray("none"));
}

// Source rows in the order a proxy shows them.
QVector<int> shownRows(const QAbstractProxyModel &proxy)
{
    QVector<int> rows;
    for (int row = 0; row < proxy.rowCount(); ++row)
        rows << proxy.mapToSource(proxy.index(row, 0)).row();
    return rows;
}

// rows sorted stably by column as the status column's lessThan orders its cells:
// integer sort keys, cells without one first and by their display values, an
// empty display value last, texts as case-sensitive strings.
QVector<int> stableSorted(QVector<int> rows, const QAbstractItemModel &model, int column, Qt::SortOrder order)
{
    if (column < 0 || column >= model.columnCount()) {
        std::sort(rows.begin(), rows.end()); // no sort column: the model's order
        return rows;
    }
    RawNames names; // the File column by the names themselves
    names.setSourceModel(const_cast<QAbstractItemModel *>(&model));
    QVector<QVariant> keys(model.rowCount()), texts(model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row) {
        keys[row] = model.index(row, column).data(Qt::UserRole);
        texts[row] = names.index(row, column).data();
    }
    auto less = [&](int a, int b) {
        const bool keyA = keys[a].userType() == QMetaType::Int, keyB = keys[b].userType() == QMetaType::Int;
        if (keyA || keyB)
            return keyA && keyB ? keys[a].toInt() < keys[b].toInt() : keyB;
        if (!texts[a].isValid() || !texts[b].isValid())
            return texts[a].isValid() && !texts[b].isValid();
        return texts[a].toString() < texts[b].toString();
    };
    if (order == Qt::AscendingOrder)
        std::stable_sort(rows.begin(), rows.end(), less);
    else
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return less(b, a); });
    return rows;
}

QVector<int> modelOrder(int count)
{
    QVector<int> rows(count);
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

// Sorts "Verifying..." before "Not verified".
class StateTextTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "Kavu") == 0 && qstrcmp(sourceText, "Verifying...") == 0)
            return QStringLiteral("Checking");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

QPoint sectionCentre(const QHeaderView *header, int section)
{
    return QPoint(
        header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
}

// The signals a proxy sends while rows change under it.
struct ProxySignals {
    QList<QPair<int, int>> changedRows;
    QList<QPair<int, int>> changedColumns;
    int layoutChanges = 0;

    explicit ProxySignals(QAbstractItemModel *proxy)
    {
        QObject::connect(
            proxy, &QAbstractItemModel::dataChanged, [this](const QModelIndex &a, const QModelIndex &b) {
                changedRows << qMakePair(a.row(), b.row());
                changedColumns << qMakePair(a.column(), b.column());
            });
        QObject::connect(proxy, &QAbstractItemModel::layoutChanged, [this] { ++layoutChanges; });
    }
};

} // namespace

class TestTableSort : public QObject
{
    Q_OBJECT
private slots:
    void proxyKeepsQtsDefaults();
    void fileOrderIsTheBaseClassTextOrder();
    void statusOrderOnEveryPairOfStates();
    void sortMatchesReference_data();
    void sortMatchesReference();
    void changedRowsMoveAsInReference_data();
    void changedRowsMoveAsInReference();
    void sortingAgainPlacesUnannouncedChanges();
    void headerClicksSortTheView_data();
    void headerClicksSortTheView();
    void reloadKeepsTheSortOrder();
    void otherModelsSortByLessThan();
};

// Qt's own proxy class with every setting as it comes: the view shows every row
// of the model and the base class re-sorts changed rows.
void TestTableSort::proxyKeepsQtsDefaults()
{
    SortFilterProxyModel proxy;
    const auto *base = qobject_cast<const QSortFilterProxyModel *>(&proxy);
    QVERIFY(base);
    QCOMPARE(proxy.metaObject(), &QSortFilterProxyModel::staticMetaObject);
    QVERIFY(base->dynamicSortFilter());
    QCOMPARE(base->sortRole(), int(Qt::DisplayRole));
    QCOMPARE(base->sortCaseSensitivity(), Qt::CaseSensitive);
    QVERIFY(!base->isSortLocaleAware());
    QCOMPARE(base->sortColumn(), -1);
    QCOMPARE(base->sortOrder(), Qt::AscendingOrder);
    QVERIFY(base->filterRegularExpression().pattern().isEmpty());
    QCOMPARE(base->filterKeyColumn(), 0);
    QCOMPARE(base->filterRole(), int(Qt::DisplayRole));
    QVERIFY(!base->isRecursiveFilteringEnabled());

    const auto records = randomRecords(300, AnyBytes, Shuffled, 21);
    VerTableModel model;
    model.setFileList(&records->list);
    proxy.setSourceModel(&model);
    QCOMPARE(proxy.rowCount(), model.rowCount());
}

// lessThan on the file column of a results table against the base class's own
// comparison of the two display texts, on every pair of names made of two pieces
// (so every pair of pieces meets at the first difference), behind a prefix of
// none, of ASCII past the first words, or of UTF-8 inside the first word; with
// the empty name, each prefix alone and rows without a record.
void TestTableSort::fileOrderIsTheBaseClassTextOrder()
{
    const QByteArray prefixes[] = { "", "/usr/lib/x86_64-linux-gnu/", "/\xd1\x84\xe2\x82\xac/share/" };
    for (const QByteArray &prefix : prefixes) {
        Records records;
        records.add("", StateNotVerified);
        records.add(prefix, StateNotVerified);
        records.list.push_back(nullptr);
        for (const char *first : pieces) {
            for (const char *second : pieces)
                records.add(prefix + first + second, StateNotVerified);
        }
        VerTableModel model;
        model.setFileList(&records.list);
        ComparingProxy proxy;
        proxy.setSourceModel(&model);
        ReferenceProxy reference;
        reference.setSourceModel(&model);
        const int rows = model.rowCount();
        for (int a = 0; a < rows; ++a) {
            const QModelIndex left = model.index(a, 0);
            for (int b = 0; b < rows; ++b) {
                const QModelIndex right = model.index(b, 0);
                if (proxy.lessThan(left, right) != reference.baseLessThan(left, right))
                    QFAIL(qPrintable(QStringLiteral("rows %1 and %2: %3 and %4")
                                         .arg(a)
                                         .arg(b)
                                         .arg(hexName(records.at(a)), hexName(records.at(b)))));
            }
        }
    }
}

// lessThan on the status column against the cells' sort keys and texts, on every
// pair of states (unknown codes and rows without a record among them), with the
// state texts as they come and translated so that "Verifying..." sorts first.
void TestTableSort::statusOrderOnEveryPairOfStates()
{
    Records records;
    for (int state : states)
        records.add("/same", state);
    records.list.push_back(nullptr);
    VerTableModel model;
    model.setFileList(&records.list);
    ComparingProxy proxy;
    proxy.setSourceModel(&model);
    ReferenceProxy reference;
    reference.setSourceModel(&model);
    StateTextTranslator translator;
    for (bool translated : { false, true }) {
        if (translated)
            QCoreApplication::installTranslator(&translator);
        for (int a = 0; a < model.rowCount(); ++a) {
            for (int b = 0; b < model.rowCount(); ++b) {
                const QModelIndex left = model.index(a, 1), right = model.index(b, 1);
                QVERIFY2(proxy.lessThan(left, right) == reference.lessThan(left, right),
                    qPrintable(
                        QStringLiteral("rows %1 and %2, translated %3").arg(a).arg(b).arg(translated)));
            }
        }
    }
    QCoreApplication::removeTranslator(&translator);

    proxy.sort(1);
    QStringList texts;
    for (int row = 0; row < proxy.rowCount(); ++row)
        texts << proxy.index(row, 1).data().toString();
    QCOMPARE(texts,
        (QStringList { "", "", "Not verified", "Verifying...", "", "OK", "Not found", "Error", "Modified" }));
}

void TestTableSort::sortMatchesReference_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("names");
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("translated");
    QTest::addColumn<QList<int>>("columns");
    const QList<int> every { 1, 0, -1, 2 };

    QTest::newRow("shuffled, any bytes") << 1500 << int(AnyBytes) << int(Shuffled) << false << every;
    QTest::newRow("path order, UTF-8") << 1500 << int(Utf8Names) << int(PathOrder) << false << every;
    QTest::newRow("path order, any bytes") << 1500 << int(AnyBytes) << int(PathOrder) << false << every;
    QTest::newRow("state texts translated") << 400 << int(AnyBytes) << int(Shuffled) << true << every;
}

// Each column and order, from a fresh proxy (the model's order, as Qt's proxy
// sorts it) and from the order the one before left (rows that compare equal keep
// that order).
void TestTableSort::sortMatchesReference()
{
    QFETCH(int, rows);
    QFETCH(int, names);
    QFETCH(int, order);
    QFETCH(bool, translated);
    QFETCH(QList<int>, columns);

    StateTextTranslator translator;
    if (translated)
        QCoreApplication::installTranslator(&translator);
    const auto records = randomRecords(rows, Names(names), NameOrder(order), uint32_t(rows));
    VerTableModel model;
    model.setFileList(&records->list);
    SortFilterProxyModel sequence;
    sequence.setSourceModel(&model);

    for (int column : columns) {
        for (Qt::SortOrder sortOrder : { Qt::AscendingOrder, Qt::DescendingOrder }) {
            const QString where = QStringLiteral("column %1, %2").arg(column).arg(sortOrder);
            ReferenceProxy reference;
            reference.setSourceModel(&model);
            reference.sort(column, sortOrder);
            const QVector<int> expected = shownRows(reference);
            QCOMPARE(stableSorted(modelOrder(rows), model, column, sortOrder), expected);

            SortFilterProxyModel fresh;
            fresh.setSourceModel(&model);
            fresh.sort(column, sortOrder);
            QVERIFY2(shownRows(fresh) == expected, qPrintable(where));

            const QVector<int> before = shownRows(sequence);
            sequence.sort(column, sortOrder);
            QVERIFY2(
                shownRows(sequence) == stableSorted(before, model, column, sortOrder), qPrintable(where));
            QCOMPARE(sequence.sortColumn(), column);
            QCOMPARE(sequence.sortOrder(), sortOrder);
        }
    }
    // Each shown row carries the number of its model row.
    for (int row = 0; row < rows; row += 97)
        QCOMPARE(sequence.headerData(row, Qt::Vertical), QVariant(shownRows(sequence).at(row)));
    QCoreApplication::removeTranslator(&translator);
}

void TestTableSort::changedRowsMoveAsInReference_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::newRow("status ascending") << 1 << int(Qt::AscendingOrder);
    QTest::newRow("status descending") << 1 << int(Qt::DescendingOrder);
    QTest::newRow("file descending") << 0 << int(Qt::DescendingOrder);
    QTest::newRow("unsorted") << -1 << int(Qt::AscendingOrder);
}

// States change under a sorted table as during a run: a cursor moves on, the rows
// it passes change (some again later, unannounced), and refreshRows announces the
// rows since the last tick; now and then an arbitrary range, reversed ones too.
// Both proxies see the same notifications and must show the same rows and send
// the same signals.
void TestTableSort::changedRowsMoveAsInReference()
{
    QFETCH(int, column);
    QFETCH(int, order);
    const int rows = 800;
    const auto records = randomRecords(rows, AnyBytes, PathOrder, 11);
    for (IFI *record : records->list)
        record->state.store(StateNotVerified);
    VerTableModel model;
    model.setFileList(&records->list);
    SortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    ReferenceProxy reference;
    reference.setSourceModel(&model);
    proxy.sort(column, Qt::SortOrder(order));
    reference.sort(column, Qt::SortOrder(order));
    QCOMPARE(shownRows(proxy), shownRows(reference));
    ProxySignals sent(&proxy), expected(&reference);

    std::mt19937 random(3);
    int cursor = 0;
    while (cursor < rows) {
        const int next = std::min(rows, cursor + int(random() % 60));
        for (int row = cursor; row < next; ++row)
            records->at(row)->state.store(states[random() % 6]);
        for (int i = 0; i < 5 && next > 0; ++i)
            records->at(int(random() % unsigned(next)))->state.store(states[random() % 6]);
        cursor = next;
        if (random() % 5 == 0) {
            model.lastRow = int(random() % rows);
            model.refreshRows(int(random() % rows));
        }
        model.refreshRows(cursor);
        QCOMPARE(shownRows(proxy), shownRows(reference));
    }
    model.refreshRows(rows); // past the last row, as after the last record is handed out
    QCOMPARE(shownRows(proxy), shownRows(reference));
    QCOMPARE(sent.changedRows, expected.changedRows);
    QCOMPARE(sent.changedColumns, expected.changedColumns);
    QCOMPARE(sent.layoutChanges, expected.layoutChanges);
    if (column == 1)
        QVERIFY(sent.layoutChanges > 0);
}

// The end of a run: sorting switched off during it and on again, then the last
// refresh announces every row. Rows whose state changed after their last
// announcement go to their place as well, as in Qt's proxy under the same steps.
void TestTableSort::sortingAgainPlacesUnannouncedChanges()
{
    const auto records = randomRecords(600, Utf8Names, PathOrder, 5);
    VerTableModel model;
    model.setFileList(&records->list);
    SortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    ReferenceProxy reference;
    reference.setSourceModel(&model);
    QTableView view, referenceView;
    for (QTableView *shown : { &view, &referenceView })
        shown->setSortingEnabled(true);
    view.setModel(&proxy);
    referenceView.setModel(&reference);
    for (QTableView *shown : { &view, &referenceView })
        shown->sortByColumn(1, Qt::DescendingOrder);
    QCOMPARE(shownRows(proxy), stableSorted(modelOrder(600), model, 1, Qt::DescendingOrder));

    std::mt19937 random(9);
    for (QTableView *shown : { &view, &referenceView })
        shown->setSortingEnabled(false);
    for (int cursor = 0; cursor < 600; cursor += 150) {
        for (int i = 0; i < 100; ++i)
            records->at(int(random() % 600))->state.store(states[random() % std::size(states)]);
        model.refreshRows(cursor);
    }
    for (int i = 0; i < 100; ++i)
        records->at(int(random() % 600))->state.store(states[random() % std::size(states)]);
    for (QTableView *shown : { &view, &referenceView })
        shown->setSortingEnabled(true);
    model.lastRow = 0;
    model.refreshRows(599);

    QCOMPARE(proxy.sortColumn(), 1);
    QCOMPARE(proxy.sortOrder(), Qt::DescendingOrder);
    const QVector<int> shown = shownRows(proxy);
    QCOMPARE(shown, shownRows(reference));
    QCOMPARE(stableSorted(shown, model, 1, Qt::DescendingOrder), shown);
}

void TestTableSort::headerClicksSortTheView_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("small table") << 300;
    QTest::newRow("larger table") << 5000;
}

// Clicks on the header sections of a shown view: each click sorts by its column,
// ascending first and descending on the second; the current row stays with its
// record; a reload keeps the header's order.
void TestTableSort::headerClicksSortTheView()
{
    QFETCH(int, rows);
    const auto records = randomRecords(rows, AnyBytes, PathOrder, 13);
    VerTableModel model;
    SortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    QTableView view;
    view.setSortingEnabled(true);
    view.setModel(&proxy);
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    model.setFileList(&records->list);
    QCOMPARE(shownRows(proxy), modelOrder(rows)); // not sorted before the first click

    QHeaderView *header = view.horizontalHeader();
    view.setCurrentIndex(proxy.index(rows / 3, 1));
    const int currentRecord = rows / 3;
    const QList<QPair<int, Qt::SortOrder>> clicks { { 1, Qt::AscendingOrder }, { 1, Qt::DescendingOrder },
        { 0, Qt::AscendingOrder }, { 0, Qt::DescendingOrder }, { 1, Qt::AscendingOrder } };
    for (const auto &click : clicks) {
        const QVector<int> present = shownRows(proxy);
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, Qt::NoModifier, sectionCentre(header, click.first));
        QCOMPARE(header->sortIndicatorSection(), click.first);
        QCOMPARE(header->sortIndicatorOrder(), click.second);
        QCOMPARE(shownRows(proxy), stableSorted(present, model, click.first, click.second));
        QCOMPARE(proxy.mapToSource(view.currentIndex()).row(), currentRecord);
    }

    // A new load is shown in the header's order (here by status), and so after a
    // click on File.
    model.setFileList(&records->list);
    QCOMPARE(shownRows(proxy), stableSorted(modelOrder(rows), model, 1, Qt::AscendingOrder));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, sectionCentre(header, 0));
    model.setFileList(&records->list);
    QCOMPARE(shownRows(proxy), stableSorted(modelOrder(rows), model, 0, Qt::AscendingOrder));
}

// Tables replaced under a proxy sorted by file: each load is shown sorted, with
// no layout change of its own, and the proxy reads nothing of records destroyed
// after the table let go of them.
void TestTableSort::reloadKeepsTheSortOrder()
{
    const int rows = 12000;
    VerTableModel model;
    SortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.sort(0, Qt::DescendingOrder);
    int layouts = 0;
    connect(&proxy, &QAbstractItemModel::layoutChanged, [&layouts] { ++layouts; });
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        auto records = randomRecords(rows, AnyBytes, Shuffled, seed);
        model.setFileList(&records->list);
        QCOMPARE(proxy.rowCount(), rows);
        model.setFileList(nullptr);
        records.reset(); // destroyed as resetAll destroys the records of a run
    }
    QCOMPARE(layouts, 0);

    const auto last = randomRecords(500, AnyBytes, Shuffled, 4);
    model.setFileList(&last->list);
    const QVector<int> expected = stableSorted(modelOrder(500), model, 0, Qt::DescendingOrder);
    QCOMPARE(shownRows(proxy), expected);
    QTest::qWait(100); // any queued work of the earlier loads would run now
    QCOMPARE(shownRows(proxy), expected);
    QCOMPARE(layouts, 0);
}

// A source model other than the results table is sorted by lessThan on its cells.
void TestTableSort::otherModelsSortByLessThan()
{
    QStandardItemModel model(300, 2);
    std::mt19937 random(17);
    for (int row = 0; row < 300; ++row) {
        model.setData(model.index(row, 0), QString::fromUtf8(randomName(random, Utf8Names)));
        model.setData(model.index(row, 1), QStringLiteral("t%1").arg(random() % 4));
        if (random() % 3)
            model.setData(model.index(row, 1), int(random() % 5), Qt::UserRole);
    }
    SortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    for (int column : { 0, 1 }) {
        for (Qt::SortOrder order : { Qt::AscendingOrder, Qt::DescendingOrder }) {
            ReferenceProxy reference;
            reference.setSourceModel(&model);
            reference.sort(column, order);
            SortFilterProxyModel fresh;
            fresh.setSourceModel(&model);
            fresh.sort(column, order);
            QCOMPARE(shownRows(fresh), shownRows(reference));
        }
    }
}

QTEST_MAIN(TestTableSort)
#include "tst_tablesort.moc"
