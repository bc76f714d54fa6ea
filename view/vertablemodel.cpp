#include "view/vertablemodel.h"
VerTableModel::VerTableModel(QObject *parent) : QAbstractTableModel(parent), records(nullptr), lastRow(0) {}
VerTableModel::~VerTableModel() { delete records; }
int VerTableModel::rowCount(const QModelIndex &) const { return 0; }
int VerTableModel::columnCount(const QModelIndex &) const { return 2; }
QVariant VerTableModel::data(const QModelIndex &, int) const { return {}; }
QVariant VerTableModel::headerData(int, Qt::Orientation, int) const { return {}; }
void VerTableModel::setFileList(const IFIList *) {}
void VerTableModel::refreshRows(int) {}
