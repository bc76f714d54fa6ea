#include "app/mainwindow.h"

#include "app/progressmath.h"
#include "engine/run/runlock.h"
#include "engine/rundata.h"
#include "engine/vertask.h"
#include "ui_mainwindow.h"

#include <QLabel>

namespace
{

QString clockText(int64_t ms)
{
    return QTime(0, 0).addMSecs(int(ms)).toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

void MainWindow::ticTac()
{
    // A published text: "elipsated" stays as it is.
    elapsedLabel->setText(tr("Time elipsated: ") + clockText(elapsedOfDay(startTime, QTime::currentTime())));

    {
        RunLock lock(&VerTask::statMutex);
        if (size_checked != 0 && count_checked != 0) {
            const int64_t elapsed = elapsedOfDay(startTime, QTime::currentTime());
            const int64_t left = timeLeftMs(elapsed, total_size, size_checked, files.size(), count_checked);
            leftLabel->setText(tr("Time left: ") + clockText(left));
        } else {
            leftLabel->setText(tr("Time left: ") + tr("unknown"));
        }
        if (total_size != 0)
            ui->sizeProgressBar->setValue(progressPermille(size_checked, total_size));
        if (total_count != 0)
            ui->countProgressBar->setValue(progressPermille(count_checked, total_count));
    }

    if (!tableModel.records || tableModel.records->isEmpty())
        return;

    RunLock lock(&VerTask::filesMutex);
    // Once every record has been handed out the cursor names none; the rows still
    // to announce are those through the last one.
    const int row = files_it != files.end() ? int((*files_it)->row) : tableModel.rowCount() - 1;
    tableModel.refreshRows(row);
    if (ui->scrollCheckBox->isChecked())
        ui->tableView->setCurrentIndex(sortModel.index(row, 1));
}
