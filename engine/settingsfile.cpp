/*
 * Names the user's settings files and decides whether this process may use them.
 * settingsStoreUsable() takes the names from userSettingsFiles() and stops at the first for which
 * settingsFileRefusal() returns a reason; an empty string means no objection. Under root the check
 * goes on from the file to the owners of its directories, first along the path as written, then
 * along the path with links resolved.
 */
#include "engine/settingsfile.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QString quoted(const QByteArray &path)
{
    return QLatin1Char('\'') + QFile::decodeName(path) + QLatin1Char('\'');
}

QString cannotExamine(const QByteArray &path, int error)
{
    return quoted(path) + QStringLiteral(" cannot be examined: ") + QString::fromLocal8Bit(strerror(error));
}

QString ownedBy(const QByteArray &path, uid_t owner)
{
    return quoted(path) + QStringLiteral(" is owned by user %1").arg(owner);
}

// "/", "/a", "/a/b" of the absolute path "/a/b".
QList<QByteArray> prefixesOf(const QByteArray &path)
{
    QList<QByteArray> prefixes { QByteArray("/") };
    for (int slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        prefixes << path.left(slash);
    // The loop ends at the last slash, so the full path is added here; "/" alone is already
    // listed.
    if (path.size() > 1)
        prefixes << path;
    return prefixes;
}

// Root's refusal of a chain of directories that someone else owns a step of. The walk
// stops at the first step that does not exist (the store creates it, owned by root);
// deepest tells the last step that exists.
QString ownershipRefusal(const QByteArray &dir, QByteArray *deepest)
{
    for (const QByteArray &step : prefixesOf(dir)) {
        struct stat st;
        // lstat judges a symbolic link by its own owner, not its target's; the caller's second
        // walk, over the resolved path, covers where the links lead.
        if (lstat(step.constData(), &st) != 0) {
            if (errno == ENOENT)
                break;
            return cannotExamine(step, errno);
        }
        if (st.st_uid != 0)
            return ownedBy(step, st.st_uid);
        *deepest = step;
    }
    return QString();
}

} // namespace

QStringList userSettingsFiles(const QString &organisation, const QString &application)
{
    // As Qt's store names them, including its fallback for a missing organisation.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString org = organisation.isEmpty() ? QStringLiteral("Unknown Organization") : organisation;
    QStringList files;
    if (!application.isEmpty())
        files << QFileInfo(
            base + QLatin1Char('/') + org + QLatin1Char('/') + application + QStringLiteral(".conf"))
                     .absoluteFilePath();
    files << QFileInfo(base + QLatin1Char('/') + org + QStringLiteral(".conf")).absoluteFilePath();
    return files;
}

QString settingsFileRefusal(const QString &path, uid_t euid)
{
    const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    struct stat st;
    if (lstat(file.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return quoted(file) + QStringLiteral(" is a symbolic link");
        if (!S_ISREG(st.st_mode))
            return quoted(file) + QStringLiteral(" is not a regular file");
        if (euid == 0 && st.st_uid != 0)
            return ownedBy(file, st.st_uid);
    } else if (errno != ENOENT) {
        return cannotExamine(file, errno);
    }
    // Other users need no ownership check; a file that does not exist yet gets this far too.
    if (euid != 0)
        return QString();

    // The minimum of 1 keeps the slash of a file directly under the root: "/x.conf" gives "/",
    // while "/a/x.conf" gives "/a".
    const QByteArray dir = file.left(qMax(file.lastIndexOf('/'), 1));
    QByteArray deepest("/");
    QString refusal = ownershipRefusal(dir, &deepest);
    if (!refusal.isEmpty())
        return refusal;
    // realpath fails on a path that does not exist, so it gets the deepest existing step instead
    // of dir, whose tail may still have to be created.
    char resolved[PATH_MAX];
    if (!realpath(deepest.constData(), resolved))
        return cannotExamine(deepest, errno);
    return ownershipRefusal(QByteArray(resolved), &deepest);
}

bool settingsStoreUsable(const QString &organisation, const QString &application, const QByteArray &program)
{
    for (const QString &file : userSettingsFiles(organisation, application)) {
        const QString refusal = settingsFileRefusal(file, geteuid());
        if (refusal.isEmpty())
            continue;
        // Shared by all calls in the process and guarded by the lock: a given refusal text is
        // printed once, yet the store is refused on every call.
        static QMutex saidLock;
        static QSet<QString> said;
        QMutexLocker locker(&saidLock);
        if (!said.contains(refusal)) {
            said.insert(refusal);
            fprintf(stderr, "%s: saved settings not used: %s; the defaults apply\n", program.constData(),
                refusal.toLocal8Bit().constData());
        }
        return false;
    }
    return true;
}
