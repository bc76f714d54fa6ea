#pragma once

#include <QObject>

class QTableView;
class QWidget;

// Without a saved header state the File column would be Qt's default width and
// every path would show cut short. Made on such a first start, this gives the
// File column the table's free width once, when the table is first shown with
// its size, and then leaves the header to the user (and to the saved state).
class FileColumnFill : public QObject
{
public:
    explicit FileColumnFill(QTableView *table); // a child of the table

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTableView *table;
    QWidget *viewport;
};
