#pragma once

#include "engine/system/cancel.h"

#include <QByteArray>

#include <vector>

// The regular files under one PATH operand. The operand itself is followed
// when it is a symbolic link; inside directories, a link to a regular file is
// listed under the link's own path (checking follows it and finds the same
// content) and a link to anything else is not followed. Directories, FIFOs,
// sockets and devices inside the tree are skipped. Paths are formed from the
// operand as written. Everything that cannot be read is reported on standard
// error and counted in *problems. False when cancel was raised.
bool collectFiles(
    const QByteArray &operand, std::vector<QByteArray> *files, int *problems, const CancelFlag *cancel);
