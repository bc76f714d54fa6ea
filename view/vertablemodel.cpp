/*
 * Presents a record list as a table whose cells are worked out from the records on each call, so a
 * changed state needs a signal but no copying. setFileList swaps the list inside a model reset;
 * refreshRows then announces spans of the status column, and views fetch the new values through
 * data(). Text, colour and sort key of a state code all come from its stateRow entry.
 */
#include "view/vertablemodel.h"

#include "engine/run/outcome.h"
#include "engine/system/terminalescape.h"

#include <QColor>
#include <QCoreApplication>

#include <cstring>

QString statusText(const IFI *record)
{
    return stateText(record->state.load());
}

QString stateText(int state)
{
    const StateRow *row = stateRow(state);
    if (!row)
        return QString();
    return row->translated ? QCoreApplication::translate("Kavu", row->windowText)
                           : QString::fromLatin1(row->windowText);
}

namespace
{

QVariant statusColour(int state)
{
    const StateRow *row = stateRow(state);
    // A colour of 0 means none is set; the invalid QVariant leaves the view its default text
    // colour.
    if (!row || row->colour == 0)
        return QVariant();
    return QColor::fromRgba(row->colour);
}

} // namespace

int stateKey(int state)
{
    const StateRow *row = stateRow(state);
    return row ? row->sortKey : 0;
}

// Key 0 becomes an invalid QVariant, not the integer 0, so comparisons that test for an Int treat
// the cell as having no key.
QVariant stateSortKey(int state)
{
    const int key = stateKey(state);
    return key != 0 ? QVariant(key) : QVariant();
}

VerTableModel::VerTableModel(QObject *parent)
    : QAbstractTableModel(parent)
    , records(nullptr)
    , lastRow(0)
{
}

VerTableModel::~VerTableModel()
{
    // Frees the list only, not the records it points to.
    delete records;
}

int VerTableModel::rowCount(const QModelIndex &) const
{
    return records ? records->size() : 0;
}

int VerTableModel::columnCount(const QModelIndex &) const
{
    return 2;
}

QVariant VerTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !records || index.row() >= records->size())
        return QVariant();
    const IFI *record = records->at(index.row());
    if (!record)
        return QVariant();

    if (index.column() == 0) {
        // fromRawData wraps the name's bytes without copying them, so they must stay in place
        // while the array is used.
        if (role == Qt::DisplayRole)
            return shownName(QByteArray::fromRawData(record->fileName, int(strlen(record->fileName))));
        return QVariant();
    }
    if (index.column() == 1) {
        switch (role) {
        case Qt::DisplayRole:
            return statusText(record);
        case Qt::ForegroundRole:
            return statusColour(record->state.load());
        case Qt::UserRole:
            return stateSortKey(record->state.load());
        default:
            return QVariant();
        }
    }
    return QVariant();
}

QVariant VerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section;
    if (section == 0)
        return tr("File");
    if (section == 1)
        return tr("Status");
    return QVariant();
}

void VerTableModel::setFileList(const IFIList *list)
{
    beginResetModel();
    delete records;
    records = new QList<IFI *>;
    if (list) {
        records->reserve(int(list->size()));
        int64_t row = 0;
        for (IFI *record : *list) {
            records->append(record);
            // Null entries are counted too: in a list of A, null, B, record B gets row 2, its
            // table row.
            if (record)
                record->row = row;
            ++row;
        }
    }
    lastRow = 0;
    endResetModel();
}

void VerTableModel::refreshRows(int row)
{
    // Both ends are kept inside the table: a notification with an invalid end is
    // dropped whole by the proxy, which would lose the rows it does cover.
    const int last = rowCount() - 1;
    if (last >= 0) {
        const QModelIndex topLeft = index(qBound(0, lastRow, last), 1);
        const QModelIndex bottomRight = index(qBound(0, row, last), 1);
        // The empty role list means every role may have changed, so text, colour and sort key are
        // all refreshed.
        emit dataChanged(topLeft, bottomRight, {});
    }
    // Stored unclamped, since the next call clamps it: with 100 rows, lastRow 90 and row 100
    // announce 90 to 99, and the next span starts at 99.
    lastRow = row;
}
