#include "view/sortfilterproxymodel.h"

#include "view/utf8textorder.h"
#include "view/vertablemodel.h"

#include <typeinfo>

namespace
{

// The record shown at index of table; null where data() shows nothing.
const IFI *recordAt(const VerTableModel &table, const QModelIndex &index)
{
    const QList<IFI *> *records = table.records;
    if (!records || index.row() < 0 || index.row() >= records->size())
        return nullptr;
    return records->at(index.row());
}

// lessThan of two status cells, each state read once.
bool statusLess(const IFI *left, const IFI *right)
{
    const int leftState = left ? left->state.load() : StateNotVerified;
    const int rightState = right ? right->state.load() : StateNotVerified;
    const int leftKey = left ? stateKey(leftState) : 0;
    const int rightKey = right ? stateKey(rightState) : 0;
    if (leftKey != 0)
        return rightKey != 0 && leftKey < rightKey;
    if (rightKey != 0)
        return true;
    // By display text; a cell without a record has none and sorts after every text.
    if (!left || !right)
        return left && !right;
    if (leftState == rightState)
        return false;
    return stateText(leftState).compare(stateText(rightState), Qt::CaseSensitive) < 0;
}

bool fileLess(const IFI *left, const IFI *right)
{
    if (!left || !right)
        return left && !right;
    return utf8TextLess(left->fileName, right->fileName);
}

} // namespace

// Cells of a VerTableModel are compared on its records, in the order the general
// path below gives them with the base class's default settings; reading them
// through data() would make two QVariants and decode two names per comparison.
bool SortFilterProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QAbstractItemModel *model = left.model();
    const bool fromTable = model && typeid(*model) == typeid(VerTableModel) && right.model() == model
        && left.column() == right.column() && sortRole() == Qt::DisplayRole
        && sortCaseSensitivity() == Qt::CaseSensitive && !isSortLocaleAware();
    if (fromTable && (left.column() == 0 || left.column() == 1)) {
        const auto &table = static_cast<const VerTableModel &>(*model);
        const IFI *leftRecord = recordAt(table, left), *rightRecord = recordAt(table, right);
        return left.column() == 1 ? statusLess(leftRecord, rightRecord) : fileLess(leftRecord, rightRecord);
    }

    const QVariant leftKey = left.model() ? left.data(Qt::UserRole) : QVariant();
    const QVariant rightKey = right.model() ? right.data(Qt::UserRole) : QVariant();
    if (leftKey.userType() == QMetaType::Int)
        return rightKey.userType() == QMetaType::Int && leftKey.toInt() < rightKey.toInt();
    if (rightKey.userType() == QMetaType::Int)
        return true;
    return QSortFilterProxyModel::lessThan(left, right);
}
