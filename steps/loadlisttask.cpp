#include "steps/loadlisttask.h"

#include "app/mainwindow.h"
#include "engine/list/listloader.h"
#include "engine/list/listpaths.h"
#include "engine/rundata.h"
#include "steps/stepending.h"
#include "ui_mainwindow.h"

#include <QLabel>

LoadListTask::LoadListTask(MainWindow *window)
    : CommonThreadTask(window)
    , mediaPoint(nullptr)
{
}

bool LoadListTask::execute()
{
    window->statusLabel->setText(tr("Reading list of files for checking..."));
    const QByteArray media = window->ui->mediaLineEdit->text().toLocal8Bit();
    mediaPoint = media.constData();
    const bool finished = CommonThreadTask::execute();
    mediaPoint = nullptr;
    if (!finished)
        return false;

    QString failure;
    if (resultCode == ListReadError)
        failure = tr("Check failed: error during load list of files");
    else if (resultCode == ListCannotOpen)
        failure = tr("Check failed: cant open list of files");
    return failure.isEmpty() || stepFailed(window, failure);
}

int LoadListTask::loadList(const char *mediaPoint)
{
    return loadChecksumList(checksumListPath(QByteArray(mediaPoint)).constData(), files, &cancel);
}

void LoadListTask::run()
{
    resultCode = loadList(mediaPoint);
}
