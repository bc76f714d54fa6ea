#pragma once

#include <QByteArray>
#include <QString>

// The list under a media point: mediaPoint + "/gostsums.txt", byte for byte.
QByteArray checksumListPath(const QByteArray &mediaPoint);

// The media point as the one argument of mount and umount, which read a
// leading '-' as an option ("-a" mounts or unmounts every file system): such a
// path is passed as "./-a", the same directory.
QString mediaCommandArgument(const QString &mediaPoint);

// The lexically cleaned absolute form of path: relative paths are taken from
// the working directory; ".", "..", doubled and trailing slashes are resolved.
QByteArray cleanAbsolutePath(const QByteArray &path);

// The immediate target of the symbolic link at path, absolute and cleaned, a
// relative link text taken from the link's directory; empty when path is not a
// readable link.
QByteArray symlinkTarget(const QByteArray &path);
