#pragma once

#include <QStringList>

// The force and ignore lists a user starts with, in the order they are shown,
// used when the saved settings hold no list of that kind.
QStringList defaultForceList();
QStringList defaultIgnoreList();
