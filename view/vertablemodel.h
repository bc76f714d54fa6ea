#pragma once

#include "engine/rundata.h"

#include <QAbstractTableModel>
#include <QList>

// Display text of a record's state; null for an unknown code.
QString statusText(const IFI *record);
// Display text of a state code; null for an unknown code.
QString stateText(int state);
// Sort key (Qt::UserRole) of a state code: OK 1, Not found 2, Error 3, Modified 4;
// none for a record not yet decided or an unknown code.
QVariant stateSortKey(int state);
// The same as a number, 0 for none.
int stateKey(int state);

// Read-only two-column table (file, status) over the records of a run. Holds
// pointers only; states are read live.
class VerTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit VerTableModel(QObject *parent = nullptr);
    ~VerTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Reloads the model from list (none: no rows) and numbers the records' rows.
    void setFileList(const IFIList *list);
    // Announces a change of the status column from lastRow through row.
    void refreshRows(int row);

    QList<IFI *> *records;
    int lastRow;
};
