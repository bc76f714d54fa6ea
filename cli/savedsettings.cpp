#include "cli/savedsettings.h"

#include "engine/defaultfilters.h"
#include "engine/settingskeys.h"

#include <QSettings>

SavedSettings readSavedSettings()
{
    QSettings settings(
        QSettings::NativeFormat, QSettings::UserScope, SettingsKey::organisation, SettingsKey::application);
    settings.beginGroup(SettingsKey::group);
    SavedSettings saved;
    saved.mediaPoint = settings.value(SettingsKey::mediaMountPoint, SettingsKey::defaultMediaMountPoint)
                           .toString()
                           .toLocal8Bit();
    saved.forceList = settings.value(SettingsKey::forceList, defaultForceList()).toStringList();
    saved.ignoreList = settings.value(SettingsKey::ignoreList, defaultIgnoreList()).toStringList();
    settings.endGroup();
    return saved;
}
