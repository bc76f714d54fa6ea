#include "app/mainwindow.h"

#include "engine/defaultfilters.h"
#include "steps/applyfilterstask.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QSplitter>

namespace
{

const QString settingsGroup = QStringLiteral("MainWindow");

} // namespace

void MainWindow::restoreSettings()
{
    QSettings settings;
    settings.beginGroup(settingsGroup);

    // The widgets reject empty or foreign blobs and stay as the form made them.
    restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
    ui->splitter->restoreState(settings.value(QStringLiteral("splitterSizes")).toByteArray());
    ui->tableView->horizontalHeader()->restoreState(
        settings.value(QStringLiteral("tableViewGeometry")).toByteArray());

    ui->mediaLineEdit->setText(
        settings.value(QStringLiteral("mediaMountPoint"), QStringLiteral("/media/cdrom")).toString());
    ui->mountCheckBox->setChecked(settings.value(QStringLiteral("mountMedia"), false).toBool());

    // Stored patterns are shown as they are, without validation.
    ui->forceListWidget->addItems(
        settings.value(QStringLiteral("forceList"), defaultForceList()).toStringList());
    ui->ignoreListWidget->addItems(
        settings.value(QStringLiteral("ignoreList"), defaultIgnoreList()).toStringList());

    // The directory the program was started from; "/" gives "//report.txt".
    const QString workingDir = QDir::currentPath();
    ui->txtPathLineEdit->setText(
        settings.value(QStringLiteral("txtReportFile"), workingDir + QStringLiteral("/report.txt"))
            .toString());
    ui->txtCheckBox->setChecked(settings.value(QStringLiteral("generateTxtReport"), false).toBool());
    ui->htmlPathLineEdit->setText(
        settings.value(QStringLiteral("htmlReportFile"), workingDir + QStringLiteral("/report.html"))
            .toString());
    ui->htmlCheckBox->setChecked(settings.value(QStringLiteral("generateHtmlReport"), false).toBool());
    ui->xmlPathLineEdit->setText(
        settings.value(QStringLiteral("xmlReportFile"), workingDir + QStringLiteral("/report.xml"))
            .toString());
    ui->xmlCheckBox->setChecked(settings.value(QStringLiteral("generateXmlReport"), false).toBool());

    ui->forceCheckBox->setChecked(settings.value(QStringLiteral("force"), true).toBool());
    ui->scrollCheckBox->setChecked(settings.value(QStringLiteral("scroll"), true).toBool());

    settings.endGroup();
}

void MainWindow::saveSettings()
{
    // QSettings commits the file atomically when this object goes.
    QSettings settings;
    settings.beginGroup(settingsGroup);

    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("splitterSizes"), ui->splitter->saveState());
    settings.setValue(QStringLiteral("tableViewGeometry"), ui->tableView->horizontalHeader()->saveState());
    settings.setValue(QStringLiteral("mountMedia"), ui->mountCheckBox->isChecked());
    settings.setValue(QStringLiteral("mediaMountPoint"), ui->mediaLineEdit->text());
    settings.setValue(QStringLiteral("forceList"), listWidgetTexts(ui->forceListWidget));
    settings.setValue(QStringLiteral("ignoreList"), listWidgetTexts(ui->ignoreListWidget));
    settings.setValue(QStringLiteral("txtReportFile"), ui->txtPathLineEdit->text());
    settings.setValue(QStringLiteral("generateTxtReport"), ui->txtCheckBox->isChecked());
    settings.setValue(QStringLiteral("htmlReportFile"), ui->htmlPathLineEdit->text());
    settings.setValue(QStringLiteral("generateHtmlReport"), ui->htmlCheckBox->isChecked());
    settings.setValue(QStringLiteral("xmlReportFile"), ui->xmlPathLineEdit->text());
    settings.setValue(QStringLiteral("generateXmlReport"), ui->xmlCheckBox->isChecked());
    settings.setValue(QStringLiteral("force"), ui->forceCheckBox->isChecked());
    settings.setValue(QStringLiteral("scroll"), ui->scrollCheckBox->isChecked());

    settings.endGroup();
}
