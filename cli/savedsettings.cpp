#include "cli/savedsettings.h"

#include "engine/defaultfilters.h"

#include <QSettings>

SavedSettings readSavedSettings()
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kavu"),
        QStringLiteral("kavu-integrity-check"));
    settings.beginGroup(QStringLiteral("MainWindow"));
    SavedSettings saved;
    saved.mediaPoint = settings.value(QStringLiteral("mediaMountPoint"), QStringLiteral("/media/cdrom"))
                           .toString()
                           .toLocal8Bit();
    saved.forceList = settings.value(QStringLiteral("forceList"), defaultForceList()).toStringList();
    saved.ignoreList = settings.value(QStringLiteral("ignoreList"), defaultIgnoreList()).toStringList();
    settings.endGroup();
    return saved;
}
