/*
 * Totals the run's files as a step: execute announces it in the status label, then run calls
 * calcTotals with the step's cancel flag.
 */
#include "steps/calctotalstask.h"

#include "app/mainwindow.h"
#include "engine/rundata.h"
#include "engine/system/outofmemory.h"

#include <QLabel>

CalcTotalsTask::CalcTotalsTask(MainWindow *window)
    : CommonThreadTask(window)
{
}

bool CalcTotalsTask::execute()
{
    window->statusLabel->setText(tr("Calculate total size of files..."));
    return CommonThreadTask::execute();
}

void CalcTotalsTask::run()
{
    withoutRunningOutOfMemory([this] { calcTotals(&cancel); });
}
