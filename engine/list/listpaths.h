#pragma once

#include <QByteArray>

// The list under a media point: mediaPoint + "/gostsums.txt", byte for byte.
QByteArray checksumListPath(const QByteArray &mediaPoint);

// The lexically cleaned absolute form of path: relative paths are taken from
// the working directory; ".", "..", doubled and trailing slashes are resolved.
QByteArray cleanAbsolutePath(const QByteArray &path);

// The immediate target of the symbolic link at path, absolute and cleaned, a
// relative link text taken from the link's directory; empty when path is not a
// readable link.
QByteArray symlinkTarget(const QByteArray &path);
