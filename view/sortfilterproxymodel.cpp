#include "view/sortfilterproxymodel.h"

namespace
{
QVariant sortKey(const QModelIndex &index)
{
    return index.model() ? index.data(Qt::UserRole) : QVariant();
}

bool isIntegerKey(const QVariant &key)
{
    return key.userType() == QMetaType::Int;
}
} // namespace

// Decided outcomes sort by their key; rows without a key come before them and
// among themselves by text.
bool SortFilterProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QVariant leftKey = sortKey(left);
    const QVariant rightKey = sortKey(right);
    if (isIntegerKey(leftKey))
        return isIntegerKey(rightKey) && leftKey.toInt() < rightKey.toInt();
    if (isIntegerKey(rightKey))
        return true;
    return QSortFilterProxyModel::lessThan(left, right);
}
