#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class QSettings;

// Reads keys as Qt's settings store with its fallbacks does: from the user's own
// files, through the store the caller opened, then from the system-wide files of
// systemSettingsFiles(), the first file holding the key winning. Those are read here
// rather than by the store (see settingsStoreUsable()), each one only when
// systemSettingsFileUsable() allows it.
class SettingsReader
{
public:
    // user: opened after settingsStoreUsable() returned true, in the group to read;
    // it must outlive the reader.
    SettingsReader(const QSettings &user, const QString &organisation, const QString &application,
        const QByteArray &program);
    ~SettingsReader();
    SettingsReader(const SettingsReader &) = delete;
    SettingsReader &operator=(const SettingsReader &) = delete;

    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const;

private:
    const QSettings &user;
    std::vector<std::unique_ptr<QSettings>> systemWide;
};
