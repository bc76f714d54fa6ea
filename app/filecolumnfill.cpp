#include "app/filecolumnfill.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>

FileColumnFill::FileColumnFill(QTableView *table)
    : QObject(table)
    , table(table)
{
    table->viewport()->installEventFilter(this);
}

bool FileColumnFill::eventFilter(QObject *watched, QEvent *event)
{
    QWidget *viewport = table->viewport();
    const bool sized = event->type() == QEvent::Show || event->type() == QEvent::Resize;
    if (watched != viewport || !sized || !viewport->isVisible())
        return false;
    QHeaderView *header = table->horizontalHeader();
    int others = 0;
    for (int section = 1; section < header->count(); ++section)
        others += header->isSectionHidden(section) ? 0 : header->sectionSize(section);
    const int free = viewport->width() - others;
    if (free > header->sectionSize(0))
        header->resizeSection(0, free);
    viewport->removeEventFilter(this);
    deleteLater();
    return false;
}
