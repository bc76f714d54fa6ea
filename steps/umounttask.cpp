/*
 * Unmounts the media point by running umount through command and waiting for its result, where any
 * value but 0 is reported as a failure. The process slots pass the command's end on to command.
 */
#include "steps/umounttask.h"

#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include <QLabel>

UMountTask::UMountTask(MainWindow *window)
    : QObject(nullptr)
    , Task(window)
    , command(this, process, loop, errorText)
{
}

bool UMountTask::execute()
{
    if (!window->ui->mountCheckBox->isChecked())
        return true;
    window->statusLabel->setText(tr("Umounting media..."));
    const QString mediaPoint = window->ui->mediaLineEdit->text();
    if (command.run(QStringLiteral("umount"), mediaPoint) == 0)
        return true;
    command.reportFailure(window, tr("Check failed: error umount media"), tr("Unknown error"));
    return false;
}

void UMountTask::abort()
{
    process.terminate();
}

void UMountTask::processFinished(int exitCode, QProcess::ExitStatus)
{
    command.end(exitCode);
}

void UMountTask::processError(QProcess::ProcessError)
{
    errorText = tr("Cant execute <b>umount<b/> command");
    // An error brings no exit code, so 1 stands for the failure.
    command.end(1);
}
