#pragma once

// The results table's sort order on the cells' values as the model gives them
// (two QVariants and, for names, two decoded texts per comparison): the status
// column by its integer sort key, rows without one first and by their text,
// everything else by the base class. The oracle of the table's proxy, which
// reads the records, for its test and its benchmark.

#include <QMetaType>
#include <QSortFilterProxyModel>
#include <QVariant>

class ReferenceProxy : public QSortFilterProxyModel
{
public:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        const QVariant leftKey = left.model() ? left.data(Qt::UserRole) : QVariant();
        const QVariant rightKey = right.model() ? right.data(Qt::UserRole) : QVariant();
        if (leftKey.userType() == QMetaType::Int)
            return rightKey.userType() == QMetaType::Int && leftKey.toInt() < rightKey.toInt();
        if (rightKey.userType() == QMetaType::Int)
            return true;
        return QSortFilterProxyModel::lessThan(left, right);
    }
    // The base class's comparison of the display texts.
    bool baseLessThan(const QModelIndex &left, const QModelIndex &right) const
    {
        return QSortFilterProxyModel::lessThan(left, right);
    }
};
