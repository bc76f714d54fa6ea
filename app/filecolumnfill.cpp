#include "app/filecolumnfill.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>

FileColumnFill::FileColumnFill(QTableView *table)
    : QObject(table)
    , table(table)
    , viewport(table->viewport())
{
    viewport->installEventFilter(this);
}

bool FileColumnFill::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport's last events come while the table is being destroyed: the
    // table is asked nothing unless the event is one this waits for.
    const bool sized = event->type() == QEvent::Show || event->type() == QEvent::Resize;
    if (!sized || watched != viewport || !viewport->isVisible())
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
