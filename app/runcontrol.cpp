#include "app/mainwindow.h"

#include "app/reportchoice.h"
#include "engine/rundata.h"
#include "engine/system/outofmemory.h"
#include "engine/vertask.h"
#include "reports/genreportstask.h"
#include "steps/applyfilterstask.h"
#include "steps/calctotalstask.h"
#include "steps/loadlisttask.h"
#include "steps/mounttask.h"
#include "steps/stepending.h"
#include "steps/umounttask.h"
#include "ui_mainwindow.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

void MainWindow::on_startToolButton_clicked()
{
    statusLabel->setText(QString());
    if (!ui->forceCheckBox->isChecked() && !anyReportChosen(ui)) {
        const auto answer
            = QMessageBox::question(this, messageCaption(), tr("No reports will be generated\n Continue?"),
                QMessageBox::Ok | QMessageBox::Abort, QMessageBox::Abort);
        if (answer != QMessageBox::Ok)
            return;
    }

    enableControls(false);
    ui->tabWidget->setCurrentIndex(1);
    // The table lets go of the records before resetAll destroys them.
    tableModel.setFileList(nullptr);
    resetAll();
    clearOutOfMemory();
    startTime = QTime::currentTime();
    ticTac();
    timer.start(1000);

    // The steps report running out of memory on their threads themselves; here
    // it is what the window's own work (the table) may meet.
    if (!withoutRunningOutOfMemory([this] { runSteps(); })) {
        tableModel.setFileList(nullptr);
        stepOutOfMemory(this, "MainWindow");
    }

    enableControls(true);
    timer.stop();
    // A record handed out before the last tick may have ended after it: the
    // final refresh announces every row.
    tableModel.lastRow = 0;
    ticTac();
}

void MainWindow::runSteps()
{
    if (runTask(new MountTask(this))) {
        const bool loaded = runTask(new LoadListTask(this));
        const bool unmounted = runTask(new UMountTask(this));
        if (loaded && unmounted && runTask(new ApplyFiltersTask(this)) && runTask(new CalcTotalsTask(this))) {
            tableModel.setFileList(&files);
            if (runTask(new VerTask(this)) && runTask(new GenReportsTask(this)))
                statusLabel->setText(tr("Check complete"));
        }
    }
}

bool MainWindow::runTask(Task *task)
{
    currentTask = task;
    bool result = false;
    const bool completed = withoutRunningOutOfMemory([&] { result = task->execute(); });
    if (currentTask)
        delete currentTask;
    currentTask = nullptr;
    if (!completed)
        throw std::bad_alloc();
    return result;
}

void MainWindow::on_abortButtonBox_rejected()
{
    if (!currentTask)
        return;
    ui->abortButtonBox->setEnabled(false);
    statusLabel->setText(tr("Check terminating..."));
    currentTask->abort();
}

void MainWindow::enableControls(bool idle)
{
    ui->tabWidget->setTabEnabled(0, idle);
    if (!idle)
        ui->tabWidget->setTabEnabled(1, true);
    ui->abortButtonBox->setEnabled(!idle);
    ui->startCheckAction->setEnabled(idle);
    ui->startToolButton->setEnabled(idle);
    ui->actionAdd_to_force->setEnabled(idle);
    ui->actionAdd_to_ignore->setEnabled(idle);
    const bool delForce = idle && ui->forceListWidget->currentRow() != -1;
    ui->actionDel_from_force->setEnabled(delForce);
    ui->delFromForceToolButton->setEnabled(delForce);
    const bool delIgnore = idle && ui->ignoreListWidget->currentRow() != -1;
    ui->actionDel_from_ignore->setEnabled(delIgnore);
    ui->delFromIgnoreToolButton->setEnabled(delIgnore);
    ui->tableView->setSortingEnabled(idle);
    // The focused control may just have been disabled: the keyboard reaches
    // Abort during a run and Start after it.
    if (idle)
        ui->startToolButton->setFocus(Qt::OtherFocusReason);
    else
        ui->abortButtonBox->button(QDialogButtonBox::Abort)->setFocus(Qt::OtherFocusReason);
}
