#include "reports/genreportstask.h"

#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QMessageBox>

#include <cstdlib>
#include <cstring>

namespace
{

char *checkedPath(const QCheckBox *box, const QLineEdit *path)
{
    return box->isChecked() ? strdup(path->text().toLocal8Bit().constData()) : nullptr;
}

} // namespace

GenReportsTask::GenReportsTask(MainWindow *window)
    : CommonThreadTask(window)
    , txtPath(nullptr)
    , htmlPath(nullptr)
    , xmlPath(nullptr)
{
}

GenReportsTask::~GenReportsTask()
{
    // The thread reads the paths: it must be gone before they are.
    cancel.store(1);
    waitForEnd(-1);
    free(txtPath);
    free(htmlPath);
    free(xmlPath);
}

bool GenReportsTask::execute()
{
    window->statusLabel->setText(tr("Generating reports..."));
    const Ui::MainWindowClass *ui = window->ui;
    txtPath = checkedPath(ui->txtCheckBox, ui->txtPathLineEdit);
    htmlPath = checkedPath(ui->htmlCheckBox, ui->htmlPathLineEdit);
    xmlPath = checkedPath(ui->xmlCheckBox, ui->xmlPathLineEdit);
    if (!CommonThreadTask::execute())
        return false;
    if (failures.empty())
        return true;
    reportFailures();
    return false;
}

void GenReportsTask::run()
{
    resultCode = writeReports(txtPath, htmlPath, xmlPath, failures, &cancel);
}

void GenReportsTask::reportFailures()
{
    QString status;
    QString message;
    if (failures.size() == 1) {
        status = tr("Check failed: cant write report %1: %2")
                     .arg(QString::fromLocal8Bit(failures[0].path.c_str()),
                         QString::fromLocal8Bit(strerror(failures[0].error)));
        message = status;
    } else {
        QStringList paths;
        QString reasons;
        for (const ReportFailure &failure : failures) {
            QString path = QString::fromLocal8Bit(failure.path.c_str());
            paths << path;
            reasons += QLatin1Char('\n')
                + tr("%1: %2").arg(path, QString::fromLocal8Bit(strerror(failure.error)));
        }
        status = tr("Check failed: cant write reports %1").arg(paths.join(QLatin1String(", ")));
        message = status + reasons;
    }
    window->statusLabel->setText(status);
    QMessageBox::critical(
        window, MainWindow::messageCaption(), message, QMessageBox::Ok, QMessageBox::NoButton);
}
