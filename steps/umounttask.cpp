#include "steps/umounttask.h"

#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include <QLabel>

UMountTask::UMountTask(MainWindow *window)
    : CommandTask(window)
{
}

bool UMountTask::execute()
{
    if (!window->ui->mountCheckBox->isChecked())
        return true;
    window->statusLabel->setText(tr("Umounting media..."));
    const QString mediaPoint = window->ui->mediaLineEdit->text();
    if (runCommand(QStringLiteral("umount"), mediaPoint) == 0)
        return true;
    reportFailure(tr("Check failed: error umount media"), tr("Unknown error"));
    return false;
}

QString UMountTask::cannotExecuteText() const
{
    return tr("Cant execute <b>umount<b/> command");
}
