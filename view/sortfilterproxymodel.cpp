#include "view/sortfilterproxymodel.h"

#include "view/vertablemodel.h"

#include <algorithm>
#include <climits>
#include <numeric>

namespace
{

// Stable counting sort of the source rows in order by rank[row] (below rankCount).
void sortByRank(std::vector<int> &order, const std::vector<int> &rank, size_t rankCount, bool descending)
{
    auto bucket = [&](int row) {
        const size_t value = size_t(rank[size_t(row)]);
        return descending ? rankCount - 1 - value : value;
    };
    std::vector<int> next(rankCount + 1, 0);
    for (int row : order)
        ++next[bucket(row) + 1];
    std::partial_sum(next.begin(), next.end(), next.begin());
    std::vector<int> sorted(order.size());
    for (int row : order)
        sorted[size_t(next[bucket(row)]++)] = row;
    order.swap(sorted);
}

} // namespace

SortFilterProxyModel::SortFilterProxyModel(QObject *parent)
    : QAbstractProxyModel(parent)
{
}

SortFilterProxyModel::~SortFilterProxyModel()
{
    stopFileRanks();
}

void SortFilterProxyModel::setSourceModel(QAbstractItemModel *model)
{
    beginResetModel();
    stopFileRanks();
    for (const QMetaObject::Connection &connection : sourceConnections)
        disconnect(connection);
    sourceConnections.clear();
    QAbstractProxyModel::setSourceModel(model);
    table = qobject_cast<const VerTableModel *>(model);

    if (model) {
        auto begin = [this] { beginRebuild(); };
        auto end = [this] { endRebuild(); };
        sourceConnections = {
            connect(model, &QAbstractItemModel::modelAboutToBeReset, this, begin),
            connect(model, &QAbstractItemModel::modelReset, this, end),
            connect(model, &QAbstractItemModel::dataChanged, this, &SortFilterProxyModel::sourceDataChanged),
            connect(model, &QAbstractItemModel::headerDataChanged, this,
                [this](Qt::Orientation orientation, int first, int last) {
                    if (orientation == Qt::Horizontal)
                        emit headerDataChanged(orientation, first, last);
                    else if (!toSource.empty())
                        emit headerDataChanged(orientation, 0, int(toSource.size()) - 1);
                }),
            // The results table only ever resets; any other change of shape is
            // taken as a reset too.
            connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, begin),
            connect(model, &QAbstractItemModel::layoutChanged, this, end),
            connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, begin),
            connect(model, &QAbstractItemModel::rowsInserted, this, end),
            connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin),
            connect(model, &QAbstractItemModel::rowsRemoved, this, end),
            connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, begin),
            connect(model, &QAbstractItemModel::rowsMoved, this, end),
            connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this, begin),
            connect(model, &QAbstractItemModel::columnsInserted, this, end),
            connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this, begin),
            connect(model, &QAbstractItemModel::columnsRemoved, this, end),
            connect(model, &QAbstractItemModel::columnsAboutToBeMoved, this, begin),
            connect(model, &QAbstractItemModel::columnsMoved, this, end),
            // By now the model is only a QObject; nothing of it is read again.
            connect(model, &QObject::destroyed, this,
                [this] {
                    beginResetModel();
                    stopFileRanks();
                    table = nullptr;
                    toSource.clear();
                    toProxy.clear();
                    fileRanks.clear();
                    endResetModel();
                }),
        };
    }
    rebuild();
    endResetModel();
}

QModelIndex SortFilterProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex SortFilterProxyModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int SortFilterProxyModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(toSource.size());
}

int SortFilterProxyModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

bool SortFilterProxyModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && rowCount() > 0 && columnCount() > 0;
}

QModelIndex SortFilterProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.model() != this || size_t(proxyIndex.row()) >= toSource.size())
        return QModelIndex();
    return sourceModel()->index(toSource[size_t(proxyIndex.row())], proxyIndex.column());
}

QModelIndex SortFilterProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != sourceModel() || sourceIndex.parent().isValid()
        || size_t(sourceIndex.row()) >= toProxy.size())
        return QModelIndex();
    return createIndex(toProxy[size_t(sourceIndex.row())], sourceIndex.column());
}

QVariant SortFilterProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!sourceModel())
        return QVariant();
    if (orientation == Qt::Horizontal)
        return sourceModel()->headerData(section, orientation, role);
    if (section < 0 || size_t(section) >= toSource.size())
        return QVariant();
    return sourceModel()->headerData(toSource[size_t(section)], orientation, role);
}

void SortFilterProxyModel::sort(int column, Qt::SortOrder order)
{
    this->column = column;
    this->order = order;
    sortWaiting = false;
    sortWithSignals();
}

bool SortFilterProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    auto value
        = [](const QModelIndex &index, int role) { return index.model() ? index.data(role) : QVariant(); };
    return cellLess(value(left, Qt::UserRole), value(left, Qt::DisplayRole), value(right, Qt::UserRole),
        value(right, Qt::DisplayRole));
}

void SortFilterProxyModel::beginRebuild()
{
    // The job reads the records of the list being replaced.
    stopFileRanks();
    beginResetModel();
}

void SortFilterProxyModel::endRebuild()
{
    rebuild();
    endResetModel();
}

// Rows in the model's order, then sorted as last asked, without signals.
void SortFilterProxyModel::rebuild()
{
    const int rows = sourceRows();
    toSource.resize(size_t(rows));
    std::iota(toSource.begin(), toSource.end(), 0);
    rebuildToProxy();
    startFileRanks();
    sortWaiting = waitsForFileRanks();
    if (!sortWaiting)
        reorder();
}

void SortFilterProxyModel::stopFileRanks()
{
    ++rankGeneration; // a result already on its way is dropped
    rankJob.stop();
}

void SortFilterProxyModel::startFileRanks()
{
    stopFileRanks();
    fileRanks.clear();
    fileRanksReady = true;
    if (!table || !table->records || table->records->isEmpty())
        return;
    if (table->records->size() <= fileRanksAtOnceUpTo) {
        std::vector<int> ranks;
        rankFileNames(*table->records, ranks);
        keepFileRanks(std::move(ranks));
        return;
    }
    fileRanksReady = false;
    const uint64_t generation = rankGeneration;
    rankJob.start(*table->records, [this, generation] {
        QMetaObject::invokeMethod(
            this, [this, generation] { fileRanksDone(generation); }, Qt::QueuedConnection);
    });
}

void SortFilterProxyModel::fileRanksDone(uint64_t generation)
{
    if (generation != rankGeneration)
        return; // ranks of a list no longer loaded
    keepFileRanks(rankJob.takeRanks());
    if (sortWaiting) {
        sortWaiting = false;
        sortWithSignals();
    }
}

void SortFilterProxyModel::keepFileRanks(std::vector<int> ranks)
{
    // A list in path order without repeated names, as a run loads it, needs none.
    bool own = true;
    for (size_t row = 0; row < ranks.size() && own; ++row)
        own = ranks[row] == int(row);
    fileRanks = own ? std::vector<int>() : std::move(ranks);
    fileRanksReady = true;
}

int SortFilterProxyModel::sourceRows() const
{
    if (table)
        return table->rowCount();
    return sourceModel() ? sourceModel()->rowCount() : 0;
}

int SortFilterProxyModel::sortSourceColumn() const
{
    return column >= 0 && column < columnCount() ? column : -1;
}

bool SortFilterProxyModel::waitsForFileRanks() const
{
    return table && sortSourceColumn() == 0 && !fileRanksReady;
}

void SortFilterProxyModel::prepareRanks()
{
    rankColumn = sortSourceColumn();
    if (rankColumn < 0)
        return;
    if (table) {
        if (rankColumn == 1)
            kindRanks = statusRanks();
        return;
    }
    // Any other model: its rows ranked by lessThan on what they hold now.
    const int rows = int(toSource.size());
    std::vector<int> sorted(static_cast<size_t>(rows));
    std::iota(sorted.begin(), sorted.end(), 0);
    auto less = [this](int a, int b) {
        return lessThan(sourceModel()->index(a, rankColumn), sourceModel()->index(b, rankColumn));
    };
    std::stable_sort(sorted.begin(), sorted.end(), less);
    otherRanks.assign(size_t(rows), 0);
    for (int position = 1; position < rows; ++position) {
        const int row = sorted[size_t(position)], previous = sorted[size_t(position - 1)];
        otherRanks[size_t(row)] = less(previous, row) ? position : otherRanks[size_t(previous)];
    }
}

int SortFilterProxyModel::rankOf(int sourceRow) const
{
    if (!table)
        return otherRanks[size_t(sourceRow)];
    if (rankColumn == 0)
        return fileRanks.empty() ? sourceRow : fileRanks[size_t(sourceRow)];
    return kindRanks[statusKind(table->records->at(sourceRow))];
}

bool SortFilterProxyModel::rankBefore(int a, int b) const
{
    return order == Qt::AscendingOrder ? a < b : b < a;
}

bool SortFilterProxyModel::before(int a, int b) const
{
    return rankBefore(rankOf(a), rankOf(b));
}

void SortFilterProxyModel::sortWithSignals()
{
    if (waitsForFileRanks()) {
        sortWaiting = true;
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> rows;
    const QModelIndexList persistent = persistentSourceRows(rows);
    reorder();
    movePersistent(persistent, rows);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Sorts toSource stably from its present order.
void SortFilterProxyModel::reorder()
{
    prepareRanks();
    if (rankColumn < 0) {
        std::iota(toSource.begin(), toSource.end(), 0); // the model's order, whatever the order
    } else {
        // Each rank read once: states may change under a sort started during a run.
        std::vector<int> ranks(toSource.size());
        for (size_t row = 0; row < ranks.size(); ++row)
            ranks[row] = rankOf(int(row));
        const size_t rankCount = table && rankColumn == 1 ? size_t(StatusKinds) : ranks.size() + 1;
        sortByRank(toSource, ranks, rankCount, order == Qt::DescendingOrder);
    }
    rebuildToProxy();
}

void SortFilterProxyModel::rebuildToProxy()
{
    toProxy.resize(toSource.size());
    for (size_t proxyRow = 0; proxyRow < toSource.size(); ++proxyRow)
        toProxy[size_t(toSource[proxyRow])] = int(proxyRow);
}

QModelIndexList SortFilterProxyModel::persistentSourceRows(std::vector<int> &rows) const
{
    const QModelIndexList persistent = persistentIndexList();
    rows.clear();
    for (const QModelIndex &index : persistent)
        rows.push_back(index.isValid() ? toSource[size_t(index.row())] : -1);
    return persistent;
}

void SortFilterProxyModel::movePersistent(const QModelIndexList &from, const std::vector<int> &rows)
{
    QModelIndexList to;
    to.reserve(from.size());
    for (int i = 0; i < from.size(); ++i) {
        const int row = rows[size_t(i)];
        to << (row < 0 ? QModelIndex() : createIndex(toProxy[size_t(row)], from[i].column()));
    }
    changePersistentIndexList(from, to);
}

// As QSortFilterProxyModel: changed rows of the sort column that are out of
// place now are taken out and put back in order; then the change is announced for
// the proxy rows from the first to the last of the changed rows.
void SortFilterProxyModel::sourceDataChanged(
    const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles)
{
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.parent().isValid())
        return;
    const int last = std::min(bottomRight.row(), int(toSource.size()) - 1);
    if (topLeft.row() > last)
        return;
    std::vector<int> changed(static_cast<size_t>(last - topLeft.row() + 1));
    std::iota(changed.begin(), changed.end(), topLeft.row());

    const int sourceColumn = sortSourceColumn();
    // A sort by file still waiting for its ranks sorts every row once they come.
    if (sourceColumn >= topLeft.column() && sourceColumn <= bottomRight.column() && !waitsForFileRanks()) {
        prepareRanks();
        if (needsReorder(changed))
            moveChangedRows(changed);
    }

    int low = INT_MAX, high = -1;
    for (int row : changed) {
        low = std::min(low, toProxy[size_t(row)]);
        high = std::max(high, toProxy[size_t(row)]);
    }
    emit dataChanged(createIndex(low, topLeft.column()), createIndex(high, bottomRight.column()), roles);
}

// A changed row is out of place when it sorts before the row above it or after
// the row below it.
bool SortFilterProxyModel::needsReorder(const std::vector<int> &changed) const
{
    const int rows = int(toSource.size());
    return std::any_of(changed.begin(), changed.end(), [&](int row) {
        const int at = toProxy[size_t(row)];
        return (at > 0 && before(row, toSource[size_t(at - 1)]))
            || (at < rows - 1 && before(toSource[size_t(at + 1)], row));
    });
}

// The changed rows are taken out, sorted stably among themselves, and put back
// where a binary search over the remaining rows places them, after the rows they
// compare equal to: QSortFilterProxyModel's own steps, so that rows land where it
// puts them even when the remaining rows are no longer in order (states that
// changed without being announced).
void SortFilterProxyModel::moveChangedRows(const std::vector<int> &changed)
{
    emit layoutAboutToBeChanged({ QPersistentModelIndex() }, QAbstractItemModel::VerticalSortHint);
    std::vector<int> persistentRows;
    const QModelIndexList persistent = persistentSourceRows(persistentRows);

    std::vector<bool> moving(toSource.size(), false);
    for (int row : changed)
        moving[size_t(row)] = true;
    std::vector<int> remaining;
    remaining.reserve(toSource.size() - changed.size());
    for (int row : toSource) {
        if (!moving[size_t(row)])
            remaining.push_back(row);
    }
    // (rank, row) of each changed row, its rank read once.
    std::vector<std::pair<int, int>> items;
    items.reserve(changed.size());
    for (int row : changed)
        items.emplace_back(rankOf(row), row);
    std::stable_sort(items.begin(), items.end(),
        [this](const auto &a, const auto &b) { return rankBefore(a.first, b.first); });

    std::vector<int> merged;
    merged.reserve(toSource.size());
    const int remainingCount = int(remaining.size());
    int low = 0; // carried from one run of items to the next
    size_t next = 0;
    int copied = 0;
    while (next < items.size()) {
        const int rank = items[next].first;
        int high = remainingCount - 1;
        while (low <= high) {
            const int middle = (low + high) / 2;
            if (rankBefore(rank, rankOf(remaining[size_t(middle)])))
                high = middle - 1;
            else
                low = middle + 1;
        }
        const int at = low;
        merged.insert(merged.end(), remaining.begin() + copied, remaining.begin() + at);
        copied = at;
        merged.push_back(items[next++].second);
        // The items that follow go in the same place until one sorts after the
        // remaining row there.
        const int there = at < remainingCount ? rankOf(remaining[size_t(at)]) : 0;
        while (next < items.size() && (at >= remainingCount || !rankBefore(there, items[next].first)))
            merged.push_back(items[next++].second);
    }
    merged.insert(merged.end(), remaining.begin() + copied, remaining.end());
    toSource.swap(merged);
    rebuildToProxy();

    movePersistent(persistent, persistentRows);
    emit layoutChanged({ QPersistentModelIndex() }, QAbstractItemModel::VerticalSortHint);
}
