#pragma once

#include "view/filerankjob.h"
#include "view/tableorder.h"

#include <QAbstractProxyModel>

#include <array>
#include <cstdint>
#include <vector>

class VerTableModel;

// The sort proxy of the results table. Shows every row of its table model, sorted
// by the column and order last given to sort() (none at first: the model's order),
// with the status column in outcome order (lessThan). Like QSortFilterProxyModel
// it sorts stably, keeps the rows of a reset model sorted, and moves announced
// rows (dataChanged) to their place as their states change.
//
// Over a VerTableModel it does not compare cells: every row has an integer rank
// in the sort column (tableorder.h), read from the record's state or, for the file
// column, ranked once per load, on a thread of its own for a large table; a sort
// by file asked for before that is done is carried out when it is. Sorting is then
// a counting sort, and moving announced rows one pass over the mapping. The rows
// of any other model are ranked by lessThan whenever it sorts or rows change.
class SortFilterProxyModel : public QAbstractProxyModel
{
public:
    explicit SortFilterProxyModel(QObject *parent = nullptr);
    ~SortFilterProxyModel() override;

    void setSourceModel(QAbstractItemModel *model) override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    using QObject::parent;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Sorts by column in order, rows that compare equal keeping their present
    // order; a column outside the model (-1) restores the model's order. Sorts
    // again when asked for the column and order it already has.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return column; }
    Qt::SortOrder sortOrder() const { return order; }

    // The order of two model indexes of the sort column (cellLess on their sort
    // keys and display values).
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const;

    // Tables of up to this many rows have their file ranks made at once.
    static constexpr int fileRanksAtOnceUpTo = 4096;

private:
    void beginRebuild();
    void endRebuild();
    void rebuild();
    void startFileRanks();
    void stopFileRanks();
    void fileRanksDone(uint64_t generation);
    void keepFileRanks(std::vector<int> ranks);

    int sourceRows() const;
    // The sort column when it is a column of the model, otherwise -1.
    int sortSourceColumn() const;
    // Sorting by file waits for the ranks of the file names.
    bool waitsForFileRanks() const;
    // Takes the sort column for rankOf and makes its ranks current.
    void prepareRanks();
    int rankOf(int sourceRow) const;
    // Rank a comes before rank b in the sort order.
    bool rankBefore(int a, int b) const;
    // Source row a comes before source row b.
    bool before(int a, int b) const;

    void sortWithSignals();
    void reorder();
    void rebuildToProxy();
    QModelIndexList persistentSourceRows(std::vector<int> &rows) const;
    void movePersistent(const QModelIndexList &from, const std::vector<int> &rows);

    void sourceDataChanged(
        const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles);
    bool needsReorder(const std::vector<int> &changed) const;
    void moveChangedRows(const std::vector<int> &changed);

    const VerTableModel *table = nullptr; // the source model when it is the results table
    std::vector<QMetaObject::Connection> sourceConnections;
    std::vector<int> toSource; // source row of each proxy row
    std::vector<int> toProxy; // proxy row of each source row
    int column = -1;
    Qt::SortOrder order = Qt::AscendingOrder;
    int rankColumn = -1; // the sort column as prepareRanks() found it
    std::array<uint8_t, StatusKinds> kindRanks {};
    std::vector<int> otherRanks; // by source row, for a model other than the results table
    std::vector<int> fileRanks; // by source row once fileRanksReady; empty: each row its own
    bool fileRanksReady = false;
    bool sortWaiting = false; // a sort by file waits for fileRanks
    uint64_t rankGeneration = 0; // tells the ranks of the current load from older ones
    FileRankJob rankJob;
};
