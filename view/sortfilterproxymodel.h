#pragma once

#include <QSortFilterProxyModel>

// The sort proxy of the results table: Qt's own sorting and dynamic re-sorting,
// with the status column in outcome order. Rows with a sort key (Qt::UserRole,
// an integer) sort by it, after every row without one; rows without one sort by
// their display text.
class SortFilterProxyModel : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
