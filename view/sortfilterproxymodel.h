#pragma once

#include <QSortFilterProxyModel>

// Sorts the status column by outcome (OK, Not found, Error, Modified) through the
// integer key in Qt::UserRole; everything else as the base class does.
class SortFilterProxyModel : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
