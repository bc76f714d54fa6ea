/*
 * Filters the run's file records on the step's thread, with patterns copied beforehand from the
 * window's force and ignore lists.
 */
#include "steps/applyfilterstask.h"

#include "app/mainwindow.h"
#include "engine/list/pathfilter.h"
#include "engine/rundata.h"
#include "engine/system/outofmemory.h"
#include "steps/listwidgettexts.h"
#include "ui_mainwindow.h"

#include <QLabel>

ApplyFiltersTask::ApplyFiltersTask(MainWindow *window)
    : CommonThreadTask(window)
{
}

bool ApplyFiltersTask::execute()
{
    window->statusLabel->setText(tr("Applying filters..."));
    // Copied before the base class starts the thread, because widgets may be read only on the GUI
    // thread.
    forcePatterns = listWidgetTexts(window->ui->forceListWidget);
    ignorePatterns = listWidgetTexts(window->ui->ignoreListWidget);
    return CommonThreadTask::execute();
}

void ApplyFiltersTask::run()
{
    withoutRunningOutOfMemory([this] {
        const PathFilter filter(forcePatterns, ignorePatterns);
        removeIgnored(files, filter, &cancel);
    });
}
