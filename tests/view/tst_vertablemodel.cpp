// The results table as the view sees it: the model behind the sort proxy in a
// real QTableView.

#include "engine/rundata.h"
#include "view/sortfilterproxymodel.h"
#include "view/vertablemodel.h"

#include <QColor>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTranslator>
#include <QtTest>

#include <memory>
#include <vector>

namespace
{

// Owns the records of one test, as files owns those of a run.
struct Records {
    // Each record is allocated on its own, so the raw pointers in list stay valid when this vector
    // grows. They are valid only as long as this struct lives, so the tests declare their Records
    // before the Table that shows them.
    std::vector<std::unique_ptr<IFI>> owned;
    IFIList list;

    // Takes the state as a plain int, so a test can also store a code that has no enumerator, such
    // as 9. The returned pointer stays owned by this struct; tests use it to change the record
    // later.
    IFI *add(const char *name, int state = StateNotVerified)
    {
        owned.emplace_back(new IFI(name, "0000000000000000000000000000000000000000000000000000000000000000"));
        IFI *record = owned.back().get();
        record->state.store(state);
        list.push_back(record);
        return record;
    }
};

// Gives access to indexes that index() refuses to build.
class RawIndexModel : public VerTableModel
{
public:
    // createIndex() is protected in QAbstractItemModel and checks no range, so row -1 or column 2
    // yields an index that reaches data() as it is.
    QModelIndex rawIndex(int row, int column) const { return createIndex(row, column); }
};

// Shows the context of every translated text: "[context]source".
class ContextTranslator : public QTranslator
{
public:
    // Answers every lookup whether or not a translation exists, so a text that appears without a
    // bracketed prefix did not go through translation.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        return QStringLiteral("[%1]%2").arg(QLatin1String(context), QString::fromUtf8(sourceText));
    }
    // No translation file is loaded, so the base class would report itself as empty, and
    // installTranslator() treats an empty translator as a failure.
    bool isEmpty() const override { return false; }
};

// Connects the chain from model through proxy to view. Members are destroyed in reverse order, so
// the view goes first and the model last, and neither outlives what it reads from.
struct Table {
    VerTableModel model;
    SortFilterProxyModel proxy;
    QTableView view;

    // Set up in the window's order: sorting is switched on before the view gets
    // its model, so the rows start in the model's order.
    Table()
    {
        // setSortingEnabled() sorts at once by the header's current sort section. Without a model
        // there is nothing to sort; called after setModel(), it would already reorder the rows.
        view.setSortingEnabled(true);
        proxy.setSourceModel(&model);
        view.setModel(&proxy);
    }

    // Reads through the proxy, so row is the position shown after sorting, not the record's place
    // in the list. An invalid index gives an empty string, just like a cell without text.
    QString cell(int row, int column) const { return view.model()->index(row, column).data().toString(); }

    // Lists the texts from top to bottom as shown, so comparing the result checks the row count
    // and the order at once.
    QStringList column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < view.model()->rowCount(); ++row)
            texts << cell(row, column);
        return texts;
    }
};

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot named before that suffix. Every test builds its own records and models, so none depends on
// the order of the slots.
class TestVerTableModel : public QObject
{
    Q_OBJECT
private slots:
    void emptyTable();
    void cellsByState_data();
    void cellsByState();
    void translationContexts();
    void invalidRequests();
    void loadNumbersRowsWithOneReset();
    void statesAreReadLive();
    void sortByStatus();
    void sortByFileIsCaseSensitive();
    void namesShownEscaped_data();
    void namesShownEscaped();
    void escapedNamesSortByTheNames();
    void rowNumbersKeptWhenSorted();
    void refreshRowsAnnouncesStatusColumn();
    void refreshRowsResortsChangedRows();
};

void TestVerTableModel::emptyTable()
{
    Table table;
    QCOMPARE(table.view.model()->rowCount(), 0);
    QCOMPARE(table.view.model()->columnCount(), 2);
    QCOMPARE(table.view.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File"));
    QCOMPARE(table.view.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Status"));
    QVERIFY(!table.view.model()->headerData(2, Qt::Horizontal).isValid());
    QVERIFY(!table.view.model()->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    QCOMPARE(table.model.records, nullptr);
}

void TestVerTableModel::cellsByState_data()
{
    // The names given here must match those in the QFETCH lines of cellsByState(). An invalid
    // QVariant as colour or key means that the cell must return nothing for that role.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("colour");
    QTest::addColumn<QVariant>("key");

    QTest::newRow("not verified") << 0 << "Not verified" << QVariant() << QVariant();
    QTest::newRow("verifying") << 1 << "Verifying..." << QVariant() << QVariant();
    QTest::newRow("intact") << 2 << "OK" << QVariant(QColor(Qt::green)) << QVariant(1);
    // The sort key is not the state code: modified has code 3 but key 4, while error has code 5
    // but key 3. Ascending keys therefore give OK, Not found, Error, Modified.
    QTest::newRow("modified") << 3 << "Modified" << QVariant(QColor(Qt::red)) << QVariant(4);
    QTest::newRow("not found") << 4 << "Not found" << QVariant(QColor(Qt::gray)) << QVariant(2);
    QTest::newRow("error") << 5 << "Error" << QVariant(QColor(0xe0, 0xe0, 0x00)) << QVariant(3);
    QTest::newRow("unknown code") << 9 << QString() << QVariant() << QVariant();
}

void TestVerTableModel::cellsByState()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(QVariant, colour);
    QFETCH(QVariant, key);

    Records records;
    records.add("/usr/bin/\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb", state); // UTF-8 "файл"
    Table table;
    table.model.setFileList(&records.list);
    const QAbstractItemModel *shown = table.view.model();

    const QModelIndex file = shown->index(0, 0);
    const QModelIndex status = shown->index(0, 1);
    QCOMPARE(file.data().toString(), QString::fromUtf8("/usr/bin/файл"));
    QCOMPARE(status.data().toString(), text);
    // A null QString compares equal to an empty one, so the line above cannot tell them apart. For
    // the unknown code 9 the text has to be null, not merely empty.
    QCOMPARE(status.data().toString().isNull(), text.isNull());
    QCOMPARE(status.data(Qt::ForegroundRole), colour);
    QCOMPARE(status.data(Qt::UserRole), key);
    // QVariant may convert between number types when comparing, so an equal value does not prove
    // the type. The key has to be a plain int.
    if (key.isValid())
        QCOMPARE(status.data(Qt::UserRole).userType(), int(QMetaType::Int));

    // Only the status cell is coloured or keyed; other roles are empty.
    QVERIFY(!file.data(Qt::ForegroundRole).isValid());
    QVERIFY(!file.data(Qt::UserRole).isValid());
    QVERIFY(!file.data(Qt::BackgroundRole).isValid());
    QVERIFY(!status.data(Qt::BackgroundRole).isValid());
    QVERIFY(!status.data(Qt::ToolTipRole).isValid());
    // The flags are compared as a whole, so an additional one, such as editable or checkable,
    // fails the test too.
    QCOMPARE(shown->flags(status), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
}

void TestVerTableModel::translationContexts()
{
    ContextTranslator translator;
    QCoreApplication::installTranslator(&translator);

    Records records;
    records.add("/a", StateNotVerified);
    records.add("/b", StateIntact);
    records.add("/c", StateNotFound);
    Table table;
    table.model.setFileList(&records.list);

    // Status texts are looked up in the context "Kavu" and the headers in "VerTableModel". "OK"
    // comes back without a prefix because it is not translated.
    QCOMPARE(table.cell(0, 1), QStringLiteral("[Kavu]Not verified"));
    QCOMPARE(table.cell(1, 1), QStringLiteral("OK"));
    QCOMPARE(table.cell(2, 1), QStringLiteral("[Kavu]Not found"));
    QCOMPARE(table.model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("[VerTableModel]File"));
    QCOMPARE(table.model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("[VerTableModel]Status"));
    QCOMPARE(statusText(records.list.back()), QStringLiteral("[Kavu]Not found"));

    // The translator applies to the whole application and would change the texts in later tests. A
    // failed QCOMPARE returns before this line; the QTranslator destructor then removes it.
    QCoreApplication::removeTranslator(&translator);
}

void TestVerTableModel::invalidRequests()
{
    Records records;
    records.add("/a", StateIntact);
    IFI *missing = nullptr;
    // A null entry still counts as a row, so rowCount() is 2 below, but its cells must stay empty.
    records.list.push_back(missing);

    // Used without a proxy, because the raw indexes belong to this model and a proxy accepts only
    // its own.
    RawIndexModel model;
    QVERIFY(!model.data(model.rawIndex(0, 0)).isValid()); // no list loaded yet
    model.setFileList(&records.list);
    QCOMPARE(model.rowCount(), 2);

    // A raw index at a valid position does return data, so the empty results below come from the
    // positions and not from the way the indexes are made.
    QCOMPARE(model.data(model.rawIndex(0, 1)).toString(), QStringLiteral("OK"));
    // These are the roles for which the status cell of an intact record has a value: text, colour
    // and sort key.
    for (int role : { int(Qt::DisplayRole), int(Qt::ForegroundRole), int(Qt::UserRole) }) {
        QVERIFY(!model.data(model.rawIndex(2, 0), role).isValid()); // row == number of records
        QVERIFY(!model.data(model.rawIndex(-1, 1), role).isValid());
        QVERIFY(!model.data(model.rawIndex(0, 2), role).isValid()); // third column
        QVERIFY(!model.data(model.rawIndex(1, 0), role).isValid()); // null record
        QVERIFY(!model.data(model.rawIndex(1, 1), role).isValid());
        QVERIFY(!model.data(QModelIndex(), role).isValid());
    }
}

void TestVerTableModel::loadNumbersRowsWithOneReset()
{
    Records records;
    // 99 is no valid row here, so the check below can only pass if setFileList() overwrites each
    // number with the list position, 0 to 3.
    for (const char *name : { "/z", "/y", "/x", "/w" })
        records.add(name)->row = 99;

    Table table;
    QSignalSpy resets(&table.model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&table.model, &QAbstractItemModel::rowsInserted);
    // Set to a value other than 0 so that the load can be seen to put it back.
    table.model.lastRow = 3;
    table.model.setFileList(&records.list);

    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserts.count(), 0);
    QCOMPARE(table.model.lastRow, 0);
    int position = 0;
    for (const IFI *record : records.list)
        QCOMPARE(record->row, int64_t(position++));
    QCOMPARE(table.column(0), (QStringList { "/z", "/y", "/x", "/w" })); // unsorted: list order

    // An empty list and no list both leave no rows.
    IFIList empty;
    table.model.lastRow = 2;
    table.model.setFileList(&empty);
    QCOMPARE(table.view.model()->rowCount(), 0);
    QCOMPARE(table.model.lastRow, 0);
    // The pointer to an empty list is kept, unlike the null pointer of a model that was never
    // loaded, although both show no rows.
    QVERIFY(table.model.records);
    table.model.setFileList(&records.list);
    table.model.setFileList(nullptr);
    QCOMPARE(table.view.model()->rowCount(), 0);
    // One reset for each of the four setFileList() calls: the list, the empty list, the list again
    // and null.
    QCOMPARE(resets.count(), 4);
}

void TestVerTableModel::statesAreReadLive()
{
    Records records;
    IFI *record = records.add("/bin/sh");
    Table table;
    table.model.setFileList(&records.list);
    QCOMPARE(table.cell(0, 1), QStringLiteral("Not verified"));
    // Only the record changes; nothing is announced to the model or proxy. The new text still
    // appears at once because the cell is computed from the record on each read.
    record->state.store(StateVerifying);
    QCOMPARE(table.cell(0, 1), QStringLiteral("Verifying..."));
    record->state.store(StateModified);
    QCOMPARE(table.cell(0, 1), QStringLiteral("Modified"));
    QCOMPARE(table.view.model()->index(0, 1).data(Qt::ForegroundRole), QVariant(QColor(Qt::red)));
}

void TestVerTableModel::sortByStatus()
{
    Records records;
    records.add("/modified", StateModified);
    records.add("/ok-1", StateIntact);
    records.add("/verifying", StateVerifying);
    records.add("/error", StateError);
    records.add("/not-found", StateNotFound);
    records.add("/not-verified", StateNotVerified);
    records.add("/ok-2", StateIntact);
    Table table;
    table.model.setFileList(&records.list);

    // Not verified and Verifying have no sort key, yet they must come first and in this order. In
    // the list /verifying stands before /not-verified, so the order shown is not just the list
    // order.
    table.view.sortByColumn(1, Qt::AscendingOrder);
    QCOMPARE(table.column(1),
        (QStringList { "Not verified", "Verifying...", "OK", "OK", "Not found", "Error", "Modified" }));
    // Equal keys keep the model's order.
    QCOMPARE(table.cell(2, 0), QStringLiteral("/ok-1"));
    QCOMPARE(table.cell(3, 0), QStringLiteral("/ok-2"));

    table.view.sortByColumn(1, Qt::DescendingOrder);
    QCOMPARE(table.column(1),
        (QStringList { "Modified", "Error", "Not found", "OK", "OK", "Verifying...", "Not verified" }));
}

void TestVerTableModel::sortByFileIsCaseSensitive()
{
    Records records;
    records.add("/usr/lib/b", StateIntact);
    records.add("/usr/lib/B", StateModified);
    records.add("/usr/lib/a", StateNotVerified);
    records.add("/usr/lib/A", StateError);
    Table table;
    table.model.setFileList(&records.list);

    // Capitals come before small letters by code: A is 0x41, B 0x42, a 0x61. Ignoring case would
    // put A and a next to each other.
    table.view.sortByColumn(0, Qt::AscendingOrder);
    QCOMPARE(table.column(0), (QStringList { "/usr/lib/A", "/usr/lib/B", "/usr/lib/a", "/usr/lib/b" }));
}

// A name with controls, separators, bidirectional controls or invalid bytes
// is shown as the command line prints it, so that it can neither hide nor
// reorder text; any other name as it is.
void TestVerTableModel::namesShownEscaped_data()
{
    // Names are raw bytes, since a file name need not be valid UTF-8.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("right-to-left override")
        << QByteArray("/names/evil\xe2\x80\xaetxt.live") << QString("/names/evil\\xe2\\x80\\xaetxt.live");
    // The literal is split because a hex escape takes in every hex digit that follows: "\xa8b"
    // would be read as one escape, not as the byte 0xa8 and the letter b.
    QTest::newRow("line separator") << QByteArray("/a\xe2\x80\xa8"
                                                  "b")
                                    << QString("/a\\xe2\\x80\\xa8b");
    QTest::newRow("carriage return and line feed") << QByteArray("/a\rb\nc") << QString("/a\\rb\\nc");
    QTest::newRow("tab and escape") << QByteArray("/a\tb\x1b[2J") << QString("/a\\x09b\\x1b[2J");
    // Doubling keeps the shown text unambiguous: a name that really contains the characters \x09
    // looks different from one containing a tab.
    QTest::newRow("backslash, doubled") << QByteArray("/a\\b") << QString("/a\\\\b");
    // In UTF-8 the byte 0xe9 opens a three-byte sequence. Nothing follows it here, so it cannot be
    // decoded and is shown as an escape.
    QTest::newRow("invalid byte") << QByteArray("/latin1-\xe9") << QString("/latin1-\\xe9");
    QTest::newRow("Cyrillic, as it is")
        << QByteArray("/\xd0\xb6\xd1\x83\xd0\xba") << QString::fromUtf8("/\xd0\xb6\xd1\x83\xd0\xba");
}

void TestVerTableModel::namesShownEscaped()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    Records records;
    records.add(name.constData(), StateModified);
    Table table;
    table.model.setFileList(&records.list);
    QCOMPARE(table.cell(0, 0), shown);
}

// The File sort compares the names, not their escaped texts: by the names a
// control byte (0x01) comes before a blank and a backslash after it; by the
// texts shown, both escapes start with a backslash and come after the blank.
void TestVerTableModel::escapedNamesSortByTheNames()
{
    Records records;
    records.add("/a\\", StateIntact); // shown "/a\\\\"
    records.add("/a\x01", StateIntact); // shown "/a\\x01"
    records.add("/a ", StateIntact);
    Table table;
    table.model.setFileList(&records.list);
    // The bytes after "/a" are 0x01, 0x20 and 0x5c, which gives the order below. Sorted by the
    // shown texts, the blank would come first, then the doubled backslash, then \x01, since a
    // backslash is less than x.
    table.view.sortByColumn(0, Qt::AscendingOrder);
    QCOMPARE(table.column(0), (QStringList { "/a\\x01", "/a ", "/a\\\\" }));
}

void TestVerTableModel::rowNumbersKeptWhenSorted()
{
    Records records;
    records.add("/c", StateModified);
    records.add("/a", StateIntact);
    records.add("/b", StateNotFound);
    Table table;
    table.model.setFileList(&records.list);

    // The keys are 4, 1 and 2 for /c, /a and /b, so the records numbered 1, 2 and 0 are shown in
    // that order.
    table.view.sortByColumn(1, Qt::AscendingOrder);
    const QAbstractItemModel *shown = table.view.model();
    QCOMPARE(table.column(0), (QStringList { "/a", "/b", "/c" }));
    // Each shown row carries the number of its record, not its position.
    QCOMPARE(shown->headerData(0, Qt::Vertical).toInt(), 1);
    QCOMPARE(shown->headerData(1, Qt::Vertical).toInt(), 2);
    QCOMPARE(shown->headerData(2, Qt::Vertical).toInt(), 0);
    QCOMPARE(shown->headerData(0, Qt::Vertical).userType(), int(QMetaType::Int));
    // The model itself returns the section number unchecked, here 7 with only three rows. Finding
    // the record behind a shown row is left to the proxy.
    QCOMPARE(table.model.headerData(7, Qt::Vertical), QVariant(7));
}

void TestVerTableModel::refreshRowsAnnouncesStatusColumn()
{
    Records records;
    for (int i = 0; i < 6; ++i)
        records.add(qPrintable(QStringLiteral("/f%1").arg(i)));
    Table table;
    table.model.setFileList(&records.list);
    QSignalSpy changes(&table.model, &QAbstractItemModel::dataChanged);

    // Each call announces the rows from lastRow to its argument, both included, and then makes the
    // argument the new lastRow. So 3, 5, 5 give 0-3, 3-5 and 5-5: the row where the previous call
    // ended is announced again.
    table.model.refreshRows(3);
    table.model.refreshRows(5);
    table.model.refreshRows(5);
    QCOMPARE(changes.count(), 3);
    const QList<QPair<int, int>> expected { { 0, 3 }, { 3, 5 }, { 5, 5 } };
    for (int i = 0; i < changes.count(); ++i) {
        const QModelIndex topLeft = changes.at(i).at(0).value<QModelIndex>();
        const QModelIndex bottomRight = changes.at(i).at(1).value<QModelIndex>();
        QCOMPARE(topLeft, table.model.index(expected.at(i).first, 1));
        QCOMPARE(bottomRight, table.model.index(expected.at(i).second, 1));
        // An empty role list tells views that any role may have changed, which covers text, colour
        // and sort key together.
        QVERIFY(changes.at(i).at(2).value<QVector<int>>().isEmpty());
    }
    QCOMPARE(table.model.lastRow, 5);
}

void TestVerTableModel::refreshRowsResortsChangedRows()
{
    // The view is sorted by status while records change under it, as during a run;
    // only the announced rows move. The last call names the row after the last
    // one, as the refresh does once every record has been handed out.
    Records records;
    // Indexed by model row, so records can still be reached by number after the view has reordered
    // them.
    std::vector<IFI *> byRow;
    for (int i = 0; i < 4; ++i)
        byRow.push_back(records.add(qPrintable(QStringLiteral("/f%1").arg(i))));
    Table table;
    table.model.setFileList(&records.list);
    table.view.sortByColumn(1, Qt::AscendingOrder);
    QCOMPARE(table.column(0), (QStringList { "/f0", "/f1", "/f2", "/f3" }));

    byRow[0]->state.store(StateModified);
    byRow[1]->state.store(StateIntact);
    // Announces rows 0 and 1. The proxy moves them behind the two rows without a key: /f1 with key
    // 1, then /f0 with key 4.
    table.model.refreshRows(1);
    QCOMPARE(table.column(0), (QStringList { "/f2", "/f3", "/f1", "/f0" }));

    byRow[2]->state.store(StateError);
    byRow[3]->state.store(StateNotFound);
    // lastRow is 1, so this covers rows 1 to 4, though the last row is 3. Rows 2 and 3 must still
    // be sorted in, with keys 3 and 2, and lastRow keeps the 4 unclipped.
    table.model.refreshRows(4);
    QCOMPARE(table.column(0), (QStringList { "/f1", "/f3", "/f2", "/f0" }));
    QCOMPARE(table.column(1), (QStringList { "OK", "Not found", "Error", "Modified" }));
    QCOMPARE(table.model.lastRow, 4);

    // With no rows nothing is announced.
    table.model.setFileList(nullptr);
    QSignalSpy changes(&table.model, &QAbstractItemModel::dataChanged);
    table.model.refreshRows(0);
    QCOMPARE(changes.count(), 0);
}

// A QTableView needs a QApplication, which this macro creates in a build with Qt Widgets. The moc
// output is included after it because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_MAIN(TestVerTableModel)
#include "tst_vertablemodel.moc"
