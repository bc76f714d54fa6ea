#include "app/mainwindow.h"

#include "steps/listwidgettexts.h"

#include "engine/ifi.h"
#include "engine/list/pathfilter.h"
#include "ui_mainwindow.h"

// Reads the two list widgets: call it on the GUI thread, or while run control
// keeps the lists unchangeable. The filtering step tests against copies of the
// same texts taken on the GUI thread.
bool MainWindow::isIgnored(const IFI *record) const
{
    const PathFilter filter(listWidgetTexts(ui->forceListWidget), listWidgetTexts(ui->ignoreListWidget));
    return filter.isIgnored(record->fileName);
}
