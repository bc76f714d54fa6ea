#pragma once

#include <QByteArray>
#include <QStringList>

// What a check takes from the window's saved settings: the store the window
// writes (organisation "Kavu", application "kavu-integrity-check", group
// "MainWindow"), read the way the window reads it, with the window's defaults
// for missing keys.
struct SavedSettings {
    QByteArray mediaPoint; // local 8-bit
    QStringList forceList;
    QStringList ignoreList;
};

SavedSettings readSavedSettings();
