/*
 * Fills a SavedSettings with the defaults and then, when the user's store can be used, replaces
 * each field with the stored value, so the caller gets a complete struct either way.
 */
#include "cli/savedsettings.h"

#include "cli/messages.h"
#include "engine/list/defaultfilters.h"
#include "engine/settings/settingsfile.h"
#include "engine/settings/settingskeys.h"
#include "engine/settings/settingsreader.h"

#include <QSettings>

SavedSettings readSavedSettings()
{
    SavedSettings saved;
    saved.mediaPoint = SettingsKey::defaultMediaMountPoint.toLocal8Bit();
    saved.forceList = defaultForceList();
    saved.ignoreList = defaultIgnoreList();
    // Tested before the QSettings below is constructed, so a refused store is not opened here and
    // the defaults set above are returned.
    if (!settingsStoreUsable(SettingsKey::organisation, SettingsKey::application, QByteArray(programName)))
        return saved;

    QSettings settings(
        QSettings::NativeFormat, QSettings::UserScope, SettingsKey::organisation, SettingsKey::application);
    settings.beginGroup(SettingsKey::group);
    const SettingsReader reader(
        settings, SettingsKey::organisation, SettingsKey::application, QByteArray(programName));
    // The default is passed again because a usable store may still lack this key.
    saved.mediaPoint = reader.value(SettingsKey::mediaMountPoint, SettingsKey::defaultMediaMountPoint)
                           .toString()
                           .toLocal8Bit();
    saved.forceList = reader.value(SettingsKey::forceList, defaultForceList()).toStringList();
    saved.ignoreList = reader.value(SettingsKey::ignoreList, defaultIgnoreList()).toStringList();
    settings.endGroup();
    return saved;
}
