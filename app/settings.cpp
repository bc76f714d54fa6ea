#include "app/mainwindow.h"

#include "app/listwidgettexts.h"

#include "engine/defaultfilters.h"
#include "engine/settingskeys.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QSplitter>

void MainWindow::restoreSettings()
{
    QSettings settings;
    settings.beginGroup(SettingsKey::group);

    // The widgets reject empty or foreign blobs and stay as the form made them.
    restoreGeometry(settings.value(SettingsKey::geometry).toByteArray());
    ui->splitter->restoreState(settings.value(SettingsKey::splitterSizes).toByteArray());
    ui->tableView->horizontalHeader()->restoreState(
        settings.value(SettingsKey::tableViewGeometry).toByteArray());

    ui->mediaLineEdit->setText(
        settings.value(SettingsKey::mediaMountPoint, SettingsKey::defaultMediaMountPoint).toString());
    ui->mountCheckBox->setChecked(settings.value(SettingsKey::mountMedia, false).toBool());

    // Stored patterns are shown as they are, without validation.
    ui->forceListWidget->addItems(settings.value(SettingsKey::forceList, defaultForceList()).toStringList());
    ui->ignoreListWidget->addItems(
        settings.value(SettingsKey::ignoreList, defaultIgnoreList()).toStringList());

    // The directory the program was started from; "/" gives "//report.txt".
    const QString workingDir = QDir::currentPath();
    ui->txtPathLineEdit->setText(
        settings.value(SettingsKey::txtReportFile, workingDir + QStringLiteral("/report.txt")).toString());
    ui->txtCheckBox->setChecked(settings.value(SettingsKey::generateTxtReport, false).toBool());
    ui->htmlPathLineEdit->setText(
        settings.value(SettingsKey::htmlReportFile, workingDir + QStringLiteral("/report.html")).toString());
    ui->htmlCheckBox->setChecked(settings.value(SettingsKey::generateHtmlReport, false).toBool());
    ui->xmlPathLineEdit->setText(
        settings.value(SettingsKey::xmlReportFile, workingDir + QStringLiteral("/report.xml")).toString());
    ui->xmlCheckBox->setChecked(settings.value(SettingsKey::generateXmlReport, false).toBool());

    ui->forceCheckBox->setChecked(settings.value(SettingsKey::force, true).toBool());
    ui->scrollCheckBox->setChecked(settings.value(SettingsKey::scroll, true).toBool());

    settings.endGroup();
}

void MainWindow::saveSettings()
{
    // QSettings commits the file atomically when this object goes.
    QSettings settings;
    settings.beginGroup(SettingsKey::group);

    settings.setValue(SettingsKey::geometry, saveGeometry());
    settings.setValue(SettingsKey::splitterSizes, ui->splitter->saveState());
    settings.setValue(SettingsKey::tableViewGeometry, ui->tableView->horizontalHeader()->saveState());
    settings.setValue(SettingsKey::mountMedia, ui->mountCheckBox->isChecked());
    settings.setValue(SettingsKey::mediaMountPoint, ui->mediaLineEdit->text());
    settings.setValue(SettingsKey::forceList, listWidgetTexts(ui->forceListWidget));
    settings.setValue(SettingsKey::ignoreList, listWidgetTexts(ui->ignoreListWidget));
    settings.setValue(SettingsKey::txtReportFile, ui->txtPathLineEdit->text());
    settings.setValue(SettingsKey::generateTxtReport, ui->txtCheckBox->isChecked());
    settings.setValue(SettingsKey::htmlReportFile, ui->htmlPathLineEdit->text());
    settings.setValue(SettingsKey::generateHtmlReport, ui->htmlCheckBox->isChecked());
    settings.setValue(SettingsKey::xmlReportFile, ui->xmlPathLineEdit->text());
    settings.setValue(SettingsKey::generateXmlReport, ui->xmlCheckBox->isChecked());
    settings.setValue(SettingsKey::force, ui->forceCheckBox->isChecked());
    settings.setValue(SettingsKey::scroll, ui->scrollCheckBox->isChecked());

    settings.endGroup();
}
