#pragma once

#include <QByteArray>
#include <QStringList>

// What a check takes from the window's saved settings: the store the window
// writes (organisation "Kavu", application "kavu-integrity-check", group
// "MainWindow"), read the way the window reads it, with the window's defaults
// for missing keys. A store the window would not use either (anything but a
// regular file once the links are followed; as root, a file, a link or a
// directory on its way that another user owns) is not read: the defaults
// apply, and standard error says why. The system-wide files the store falls
// back to are read under the same rules, each one skipped when it fails them.
struct SavedSettings {
    QByteArray mediaPoint; // local 8-bit
    QStringList forceList;
    QStringList ignoreList;
};

SavedSettings readSavedSettings();
