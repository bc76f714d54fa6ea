/*
 * Builds a squashfs image, an fstab and a wrapper script for mount, then tries them with one mount
 * and unmount. makeSquashfsMedia returns at the first step that goes wrong, with the reason in
 * failure, or in refusal when the mount command ran but did not succeed; the media is usable only
 * when both are empty. squashfsMediaUnavailable checks the prerequisites beforehand and changes
 * nothing.
 */
#include "support/squashfsmedia.h"

#include "support/fixturefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

QString squashfsMediaUnavailable()
{
    if (geteuid() != 0)
        return QStringLiteral("a loop mount needs root; this test runs as another user");
    // mount asks this device for a free loop device to put the image on.
    if (!QFileInfo::exists(QStringLiteral("/dev/loop-control")))
        return QStringLiteral("no loop devices: /dev/loop-control is missing");
    if (QStandardPaths::findExecutable(QStringLiteral("mksquashfs")).isEmpty())
        return QStringLiteral("mksquashfs is not installed (Debian package squashfs-tools)");
    if (QStandardPaths::findExecutable(QStringLiteral("mount")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("umount")).isEmpty())
        return QStringLiteral("the real mount and umount commands are not installed");
    return QString();
}

SquashfsMedia makeSquashfsMedia(const QString &root, const QString &content, const QString &mediaPoint,
    const QString &realMount, const QString &realUmount)
{
    SquashfsMedia media;
    media.bin = root + QStringLiteral("/bin");
    const QString image = root + QStringLiteral("/media.squashfs");
    const QString fstab = root + QStringLiteral("/fstab");
    if (!QDir().mkpath(mediaPoint) || !QDir().mkpath(media.bin)) {
        media.failure = QStringLiteral("cannot make the media point or ") + media.bin;
        return media;
    }
    QProcess build;
    build.setProcessChannelMode(QProcess::MergedChannels);
    // Without -noappend, mksquashfs would add content to an image already at that path instead of
    // replacing it.
    build.start(QStandardPaths::findExecutable(QStringLiteral("mksquashfs")),
        { content, image, QStringLiteral("-noappend"), QStringLiteral("-no-progress"),
            QStringLiteral("-quiet") });
    // waitForFinished is also false when the program could not be started, so that case, a
    // time-out, a crash and an error code all end here.
    if (!build.waitForFinished(60000) || build.exitStatus() != QProcess::NormalExit
        || build.exitCode() != 0) {
        media.failure = QStringLiteral("mksquashfs failed: ") + QString::fromLocal8Bit(build.readAll());
        return media;
    }
    // The script turns "mount MEDIA" into "realMount -T fstab MEDIA", where -T names the table to
    // read in place of /etc/fstab. fstab fields are split at blanks and the script puts its paths
    // in single quotes, so image and mediaPoint must hold no blank, and realMount and fstab no
    // single quote. Mode 0750 makes the script executable.
    const bool written
        = writeFile(
              fstab, QFile::encodeName(image + QLatin1Char(' ') + mediaPoint) + " squashfs loop,ro 0 0\n")
        && writeFile(media.bin + QStringLiteral("/mount"),
            "#!/bin/sh\nexec '" + QFile::encodeName(realMount) + "' -T '" + QFile::encodeName(fstab)
                + "' \"$@\"\n",
            0750);
    if (!written) {
        media.failure = QStringLiteral("cannot write the fstab or the mount in ") + media.bin;
        return media;
    }
    // Whether this machine lets the test mount at all.
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(media.bin + QStringLiteral("/mount"), { mediaPoint });
    if (!probe.waitForFinished(30000)) {
        media.failure = QStringLiteral("the trial mount did not end");
        return media;
    }
    // Kept apart from failure, so that a caller can tell a machine that does not allow the mount
    // from a broken setup.
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        media.refusal = QStringLiteral("the machine refuses the loop mount: ")
            + QString::fromLocal8Bit(probe.readAll()).trimmed();
        return media;
    }
    // Frees the media point for the test's own mount. execute() returns a negative number when the
    // command cannot start or crashes, so the comparison with 0 covers those cases too.
    if (QProcess::execute(realUmount, { mediaPoint }) != 0)
        media.failure = QStringLiteral("the trial mount could not be unmounted");
    return media;
}
