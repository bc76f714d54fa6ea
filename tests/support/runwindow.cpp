#include "support/runwindow.h"

#include "app/mainwindow.h"
#include "ui_mainwindow.h"

void prepareRun(MainWindow &window, const QString &media, const QString &reportDir)
{
    Ui::MainWindowClass *ui = window.ui;
    ui->mediaLineEdit->setText(media);
    ui->mountCheckBox->setChecked(false);
    ui->forceCheckBox->setChecked(true);
    ui->forceListWidget->clear();
    ui->ignoreListWidget->clear();
    const bool reports = !reportDir.isEmpty();
    ui->txtCheckBox->setChecked(reports);
    ui->htmlCheckBox->setChecked(reports);
    ui->xmlCheckBox->setChecked(reports);
    if (!reports)
        return;
    ui->txtPathLineEdit->setText(reportDir + QStringLiteral("/report.txt"));
    ui->htmlPathLineEdit->setText(reportDir + QStringLiteral("/report.html"));
    ui->xmlPathLineEdit->setText(reportDir + QStringLiteral("/report.xml"));
}
