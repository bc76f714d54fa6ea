#include "view/sortfilterproxymodel.h"
bool SortFilterProxyModel::lessThan(const QModelIndex &l, const QModelIndex &r) const { return QSortFilterProxyModel::lessThan(l, r); }
