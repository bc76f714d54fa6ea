/*
 * Carries the window's state between the widgets and QSettings: restoreSettings fills the widgets
 * when the window is built, saveSettings writes them back when it ends. Both obtain the store from
 * openSettings, which already has the settings group open, and both must use the same key for the
 * same widget. When the store may not be used, restoring falls back to defaults and saving does
 * nothing.
 */
#include "app/mainwindow.h"

#include "app/filecolumnfill.h"
#include "app/reportchoice.h"
#include "steps/listwidgettexts.h"

#include "engine/list/defaultfilters.h"
#include "engine/settings/settingsfile.h"
#include "engine/settings/settingskeys.h"
#include "engine/settings/settingsreader.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QSplitter>

#include <memory>

namespace
{

QByteArray programName()
{
    return QCoreApplication::applicationName().toLocal8Bit();
}

// The store of the names the application object holds, as QSettings() opens it; null
// when its files may not be used (said on standard error).
std::unique_ptr<QSettings> openSettings()
{
    // This check comes before the QSettings object is made, so a refused store is not opened at
    // all.
    if (!settingsStoreUsable(
            QCoreApplication::organizationName(), QCoreApplication::applicationName(), programName()))
        return nullptr;
    auto settings = std::make_unique<QSettings>();
    // The group stays open for the caller, who ends it; keys used on the returned object are
    // relative to it.
    settings->beginGroup(SettingsKey::group);
    return settings;
}

} // namespace

void MainWindow::restoreSettings()
{
    // The reader is built on *store, so the store is declared first and is destroyed after it.
    const std::unique_ptr<QSettings> store = openSettings();
    // With the system-wide defaults that pass the same checks.
    const std::unique_ptr<SettingsReader> reader = store
        ? std::make_unique<SettingsReader>(
            *store, QCoreApplication::organizationName(), QCoreApplication::applicationName(), programName())
        : nullptr;
    const auto value = [&reader](const QString &key, const QVariant &fallback = QVariant()) {
        // Without a reader each lookup yields its fallback, so the rest of the function needs no
        // separate path for a missing store. Keys given no fallback yield an empty byte array.
        return reader ? reader->value(key, fallback) : fallback;
    };

    // The widgets reject empty or foreign blobs and stay as the form made them.
    restoreGeometry(value(SettingsKey::geometry).toByteArray());
    ui->splitter->restoreState(value(SettingsKey::splitterSizes).toByteArray());
    // An empty blob, as on a first start, makes restoreState return false. The filler belongs to
    // the table and deletes itself after setting the width, so no pointer is kept.
    if (!ui->tableView->horizontalHeader()->restoreState(value(SettingsKey::tableViewGeometry).toByteArray()))
        new FileColumnFill(ui->tableView);

    ui->mediaLineEdit->setText(
        value(SettingsKey::mediaMountPoint, SettingsKey::defaultMediaMountPoint).toString());
    ui->mountCheckBox->setChecked(value(SettingsKey::mountMedia, false).toBool());

    // Stored patterns are shown as they are, without validation.
    ui->forceListWidget->addItems(value(SettingsKey::forceList, defaultForceList()).toStringList());
    ui->ignoreListWidget->addItems(value(SettingsKey::ignoreList, defaultIgnoreList()).toStringList());

    // The directory the program was started from; "/" gives "//report.txt".
    const QString workingDir = QDir::currentPath();
    for (const ReportKindRow &kind : reportKinds) {
        const ReportControls controls = reportControls(ui, kind.kind);
        // Started in /tmp, a kind whose default file is report.txt gets /tmp/report.txt when no
        // path is stored.
        controls.path->setText(
            value(*kind.pathKey, workingDir + QLatin1Char('/') + QLatin1String(kind.defaultFile)).toString());
        // Setting the check also emits its toggle signal when the state changes, which brings the
        // path field's enabled state in line.
        controls.chosen->setChecked(value(*kind.chosenKey, false).toBool());
    }

    // With nothing stored, force is on and the reports are off, so on_startToolButton_clicked
    // starts without asking about missing reports.
    ui->forceCheckBox->setChecked(value(SettingsKey::force, true).toBool());
    ui->scrollCheckBox->setChecked(value(SettingsKey::scroll, true).toBool());

    if (store)
        store->endGroup();
}

void MainWindow::saveSettings()
{
    // QSettings commits the file atomically when this object goes.
    const std::unique_ptr<QSettings> store = openSettings();
    // The widgets' present state is then dropped, and the next start reads whatever it can.
    if (!store)
        return;
    QSettings &settings = *store;

    settings.setValue(SettingsKey::geometry, saveGeometry());
    settings.setValue(SettingsKey::splitterSizes, ui->splitter->saveState());
    settings.setValue(SettingsKey::tableViewGeometry, ui->tableView->horizontalHeader()->saveState());
    settings.setValue(SettingsKey::mountMedia, ui->mountCheckBox->isChecked());
    settings.setValue(SettingsKey::mediaMountPoint, ui->mediaLineEdit->text());
    settings.setValue(SettingsKey::forceList, listWidgetTexts(ui->forceListWidget));
    settings.setValue(SettingsKey::ignoreList, listWidgetTexts(ui->ignoreListWidget));
    // Paths are stored for unchecked kinds as well, so a path survives while its report is
    // switched off.
    for (const ReportKindRow &kind : reportKinds) {
        const ReportControls controls = reportControls(ui, kind.kind);
        settings.setValue(*kind.pathKey, controls.path->text());
        settings.setValue(*kind.chosenKey, controls.chosen->isChecked());
    }
    settings.setValue(SettingsKey::force, ui->forceCheckBox->isChecked());
    settings.setValue(SettingsKey::scroll, ui->scrollCheckBox->isChecked());

    // Closes the group that openSettings began.
    settings.endGroup();
}
