/*
 * Runs mount on the path from the window's field and fails the step when the result is not 0. An
 * unchecked mount box, or a user who prefers to go on without mounting, counts as success. The
 * process slots pass the command's end to command, which is built on this object's process, loop
 * and errorText.
 */
#include "steps/mounttask.h"

#include "app/mainwindow.h"
#include "engine/system/terminalescape.h"
#include "steps/plainmessagebox.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTextCodec>

QString MountTask::versionFilePath = QStringLiteral("/etc/orvena_version");

MountTask::MountTask(MainWindow *window)
    : QObject(nullptr)
    , Task(window)
    , command(this, process, loop, errorText)
{
}

bool MountTask::execute()
{
    if (!window->ui->mountCheckBox->isChecked())
        return true;
    window->statusLabel->setText(tr("Mounting media..."));
    const QString mediaPoint = window->ui->mediaLineEdit->text();
    // With force checked, askForMedia() is not called at all, so neither its question nor its
    // prompt to insert the media appears.
    if (!window->ui->forceCheckBox->isChecked() && !askForMedia(mediaPoint))
        return true;
    if (command.run(QStringLiteral("mount"), mediaPoint) == 0)
        return true;
    command.reportFailure(window, tr("Check failed: error mount media"), tr("Unknown error"));
    return false;
}

void MountTask::abort()
{
    process.terminate();
}

void MountTask::processFinished(int exitCode, QProcess::ExitStatus)
{
    command.end(exitCode);
}

void MountTask::processError(QProcess::ProcessError)
{
    errorText = tr("Cant execute <b>mount<b/> command");
    command.end(1);
}

bool MountTask::askForMedia(const QString &mediaPoint)
{
    // A free mount point lists only "." and "..". An empty path names no
    // directory (QDir would list the working directory instead).
    const uint entries = mediaPoint.isEmpty() ? 0 : QDir(mediaPoint).count();
    // A directory with one visible file counts 3 entries and leads to the question; an empty one
    // counts 2 and does not.
    if (entries > 2) {
        QMessageBox question(QMessageBox::Question, MainWindow::messageCaption(),
            tr("Some filesystem are alredy mounted on %1, Continue w/o mounting?").arg(shownName(mediaPoint)),
            QMessageBox::Ok | QMessageBox::Abort, window);
        question.setTextFormat(Qt::PlainText);
        question.setDefaultButton(QMessageBox::Abort);
        question.setEscapeButton(QMessageBox::Abort);
        // Only Ok skips the mount. Abort, which Enter and Escape also give, goes on to the prompt
        // below.
        if (question.exec() == QMessageBox::Ok)
            return false;
    }
    showPlainMessage(QMessageBox::Information, window,
        tr("Insert media, containing Orvena Linux %1").arg(distributionVersion()));
    return true;
}

// Returns the file's whole text, line end included, or a general phrase when there is no locale
// codec or the file cannot be opened.
QString MountTask::distributionVersion() const
{
    QFile file(versionFilePath);
    const QTextCodec *codec = QTextCodec::codecForLocale();
    if (codec && file.open(QIODevice::ReadOnly))
        return codec->toUnicode(file.readAll());
    return tr("current distrib");
}
