#pragma once

// Preloading a library of the tests' own into a program they run as a child
// process.

#include <QByteArray>

// The LD_PRELOAD value that loads library into a child of this process. In a
// build with a sanitizer its runtime, which must come first in the list, comes
// first.
QByteArray preloadList(const QByteArray &library);
