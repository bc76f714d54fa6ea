#include "app/mainwindow.h"

#include "steps/task.h"

void MainWindow::on_startToolButton_clicked() {}

bool MainWindow::runTask(Task *task)
{
    currentTask = task;
    const bool result = task->execute();
    if (currentTask)
        delete currentTask;
    currentTask = nullptr;
    return result;
}

void MainWindow::on_abortButtonBox_rejected() {}

void MainWindow::enableControls(bool) {}
