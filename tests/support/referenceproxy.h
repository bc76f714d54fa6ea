#pragma once

// The results table's sort order on the cells' values as the model gives them
// (two QVariants and, for names, two decoded texts per comparison): the status
// column by its integer sort key, rows without one first and by their text,
// everything else by the base class, the File column on the names themselves
// (decoded, unescaped) rather than on the escaped text it shows. The oracle of
// the table's proxy, which reads the records, for its test and its benchmark.

#include "engine/ifi.h"
#include "view/vertablemodel.h"

#include <QIdentityProxyModel>
#include <QMetaType>
#include <QSortFilterProxyModel>
#include <QVariant>

// The table with the names themselves as the File column's display text.
class RawNames : public QIdentityProxyModel
{
public:
    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *table = dynamic_cast<const VerTableModel *>(sourceModel());
        if (!table || index.column() != 0 || role != Qt::DisplayRole)
            return QIdentityProxyModel::data(index, role);
        const IFI *record = table->records && index.row() < table->records->size()
            ? table->records->at(index.row())
            : nullptr;
        return record ? QVariant(QString::fromUtf8(record->fileName)) : QVariant();
    }
};

class ReferenceProxy : public QSortFilterProxyModel
{
public:
    void setSourceModel(QAbstractItemModel *model) override
    {
        rawNames.setSourceModel(model);
        QSortFilterProxyModel::setSourceModel(model);
    }
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        const QVariant leftKey = left.model() ? left.data(Qt::UserRole) : QVariant();
        const QVariant rightKey = right.model() ? right.data(Qt::UserRole) : QVariant();
        if (leftKey.userType() == QMetaType::Int)
            return rightKey.userType() == QMetaType::Int && leftKey.toInt() < rightKey.toInt();
        if (rightKey.userType() == QMetaType::Int)
            return true;
        return baseLessThan(left, right);
    }
    // The base class's comparison of the display texts, the names themselves in
    // the File column.
    bool baseLessThan(const QModelIndex &left, const QModelIndex &right) const
    {
        return QSortFilterProxyModel::lessThan(rawNames.mapFromSource(left), rawNames.mapFromSource(right));
    }

private:
    RawNames rawNames;
};
