/*
 * Loads the checksum list on the step's thread and turns the outcome into a message on the GUI
 * thread. execute() fetches the path, lets the base class start the thread and wait, and run()
 * leaves loadList()'s code in resultCode, which is read once the base reports a normal end. A
 * refused signature, a read error and a failed open each end the step with a box; any other code
 * lets the run go on.
 */
#include "steps/loadlisttask.h"

#include "app/mainwindow.h"
#include "engine/list/listloader.h"
#include "engine/list/listpaths.h"
#include "engine/rundata.h"
#include "steps/stepending.h"
#include "ui_mainwindow.h"

#include <QFile>
#include <QLabel>
#include <QStatusBar>

LoadListTask::LoadListTask(MainWindow *window)
    : CommonThreadTask(window)
    , mediaPoint(nullptr)
{
}

bool LoadListTask::execute()
{
    window->statusLabel->setText(tr("Reading list of files for checking..."));
    window->ui->statusBar->clearMessage();
    const QByteArray media = window->ui->mediaLineEdit->text().toLocal8Bit();
    // The pointer borrows media's buffer, so media must stay in scope and unchanged until the base
    // execute() has returned.
    mediaPoint = media.constData();
    const bool finished = CommonThreadTask::execute();
    mediaPoint = nullptr;
    if (!finished)
        return false;

    QString failure;
    if (resultCode == ListNotAuthentic) {
        // Without a signature file the prefix stays empty, so the reason does not start with a
        // lone colon.
        const QString signature = authenticity.signatureFile.isEmpty()
            ? QString()
            : QFile::decodeName(authenticity.signatureFile) + QStringLiteral(": ");
        return stepFailed(window, tr("Check failed: list of files not verified"),
            QStringLiteral("\n") + QFile::decodeName(checksumListPath(media)) + QStringLiteral("\n")
                + signature + QString::fromLocal8Bit(authenticity.reason));
    }
    if (authenticity.state == ListAuthenticity::Verified)
        window->ui->statusBar->showMessage(authenticityText(authenticity));
    if (resultCode == ListReadError)
        failure = tr("Check failed: error during load list of files");
    else if (resultCode == ListCannotOpen)
        failure = tr("Check failed: cant open list of files");
    return failure.isEmpty() || stepFailed(window, failure);
}

int LoadListTask::loadList(const char *mediaPoint)
{
    ListTrust trust;
    trust.anchors = systemTrustAnchors();
    return loadTrustedChecksumList(
        checksumListPath(QByteArray(mediaPoint)), -1, files, trust, &authenticity, &cancel);
}

void LoadListTask::run()
{
    resultCode = loadList(mediaPoint);
}
