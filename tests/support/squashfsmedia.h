#pragma once

// Installation media of a test's own: a squashfs image of a directory, which
// "mount MEDIA" mounts through a mount in a directory of the test's (put it
// first on PATH) that reads the test's own fstab, as a real mount step would.

#include <QString>

struct SquashfsMedia {
    QString failure; // what could not be made; empty when the media is ready
    QString refusal; // why this machine refuses the loop mount; empty when it mounts
    QString bin; // holds the mount that knows the media point
};

// Why this process cannot make and mount such media (not root, no loop
// devices, no mksquashfs, mount or umount), or an empty text.
QString squashfsMediaUnavailable();

// Makes root/media.squashfs of content and root/fstab naming mediaPoint, the
// mount in root/bin, and tries one mount and unmount of mediaPoint (umount by
// realUmount). Needs root, loop devices and mksquashfs.
SquashfsMedia makeSquashfsMedia(const QString &root, const QString &content, const QString &mediaPoint,
    const QString &realMount, const QString &realUmount);
