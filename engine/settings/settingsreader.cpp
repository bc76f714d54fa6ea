/*
 * The constructor picks the system-wide files once and keeps them open in search order; value()
 * consults them after the user's store.
 */
#include "engine/settings/settingsreader.h"

#include "engine/settings/settingsfile.h"

#include <QFileInfo>
#include <QSettings>

SettingsReader::SettingsReader(
    const QSettings &user, const QString &organisation, const QString &application, const QByteArray &program)
    : user(user)
{
    for (const QString &file : systemSettingsFiles(organisation, application)) {
        if (!systemSettingsFileUsable(file, program) || !QFileInfo::exists(file))
            continue;
        auto settings = std::make_unique<QSettings>(file, QSettings::NativeFormat);
        // Makes a key mean the same here as in the user's store.
        settings->beginGroup(user.group());
        systemWide.push_back(std::move(settings));
    }
}

// Defined here, where QSettings is complete, as unique_ptr needs to delete it.
SettingsReader::~SettingsReader() = default;

QVariant SettingsReader::value(const QString &key, const QVariant &fallback) const
{
    if (user.contains(key))
        return user.value(key);
    for (const std::unique_ptr<QSettings> &settings : systemWide) {
        if (settings->contains(key))
            return settings->value(key);
    }
    return fallback;
}
