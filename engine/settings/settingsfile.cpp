#include "engine/settings/settingsfile.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdio>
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

QString writableByOthers(const QByteArray &path, mode_t mode)
{
    return quoted(path)
        + QStringLiteral(" is writable by group or others (mode %1)")
              .arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

// Whether users other than the owner may change what lies at or behind the
// entry st describes. A link's own mode means nothing; a sticky directory
// (/tmp) lets others add names but not replace the owner's.
bool othersMayWrite(const struct stat &st)
{
    if (S_ISLNK(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return false;
    return !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX));
}

// Root takes what it reads only from root: an entry owned or writable by anyone
// else could be changed by them. The refusal, or an empty string.
QString rootRefusal(const QByteArray &path, const struct stat &st, uid_t euid)
{
    if (euid != 0)
        return QString();
    if (st.st_uid != 0)
        return ownedBy(path, st.st_uid);
    if (othersMayWrite(st))
        return writableByOthers(path, st.st_mode);
    return QString();
}

// Linux's limit of links followed while resolving one path.
constexpr int maxLinks = 40;

QList<QByteArray> componentsOf(const QByteArray &path)
{
    QList<QByteArray> components = path.split('/');
    components.removeAll(QByteArray());
    components.removeAll(QByteArray("."));
    return components;
}

// Resolves the absolute path as the kernel does, one name at a time, and looks at
// everything met on the way: "/", every directory and link as written and as the
// links lead, and the file at the end. Root refuses any of them that is not root's
// or that others may write.
// The walk ends early at the first name that does not exist (the store creates what
// is missing from there on). *reached is the file at the end and *end what lstat()
// says of it; *found tells whether it exists.
QString resolutionRefusal(
    const QByteArray &path, uid_t euid, QByteArray *reached, struct stat *end, bool *found)
{
    struct stat &st = *end;
    if (lstat("/", &st) != 0)
        return cannotExamine("/", errno);
    const QString rootRefused = rootRefusal("/", st, euid);
    if (!rootRefused.isEmpty())
        return rootRefused;
    QByteArray resolved; // "" stands for "/"; holds no link
    QList<QByteArray> pending = componentsOf(path);
    int links = 0;
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeFirst();
        if (name == "..") {
            resolved.truncate(qMax(resolved.lastIndexOf('/'), 0));
            continue;
        }
        const QByteArray step = resolved + '/' + name;
        if (lstat(step.constData(), &st) != 0) {
            if (errno != ENOENT)
                return cannotExamine(step, errno);
            *reached = step;
            *found = false;
            return QString();
        }
        const QString refused = rootRefusal(step, st, euid);
        if (!refused.isEmpty())
            return refused;
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            const ssize_t length = readlink(step.constData(), target, sizeof target);
            if (length < 0)
                return cannotExamine(step, errno);
            if (++links > maxLinks || size_t(length) == sizeof target)
                return cannotExamine(path, ELOOP);
            const QByteArray text(target, int(length));
            if (text.startsWith('/'))
                resolved.clear();
            pending = componentsOf(text) + pending;
            continue;
        }
        if (!pending.isEmpty() && !S_ISDIR(st.st_mode))
            return cannotExamine(path, ENOTDIR);
        resolved = step;
    }
    *reached = resolved.isEmpty() ? QByteArray("/") : resolved;
    *found = true;
    return QString();
}

// Writes "program: text" and a line break on standard error, unless this process
// said that line already.
void sayOnce(const QByteArray &program, const QString &text)
{
    static QMutex saidLock;
    static QSet<QString> said;
    QMutexLocker locker(&saidLock);
    if (said.contains(text))
        return;
    said.insert(text);
    fprintf(stderr, "%s: %s\n", program.constData(), text.toLocal8Bit().constData());
}

// The names of the application's and of the organisation's file, as Qt's store
// makes them, with its stand-in for a missing organisation.
QString organisationFile(const QString &organisation)
{
    return (organisation.isEmpty() ? QStringLiteral("Unknown Organization") : organisation)
        + QStringLiteral(".conf");
}

QString applicationFile(const QString &organisation, const QString &application)
{
    return (organisation.isEmpty() ? QStringLiteral("Unknown Organization") : organisation) + QLatin1Char('/')
        + application + QStringLiteral(".conf");
}

QString absoluteIn(const QString &dir, const QString &file)
{
    return QFileInfo(dir + QLatin1Char('/') + file).absoluteFilePath();
}

} // namespace

QStringList userSettingsFiles(const QString &organisation, const QString &application)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QStringList files;
    if (!application.isEmpty())
        files << absoluteIn(base, applicationFile(organisation, application));
    files << absoluteIn(base, organisationFile(organisation));
    return files;
}

QStringList systemSettingsFiles(const QString &organisation, const QString &application)
{
    // Qt's store takes every configuration directory but the user's, as written
    // (an empty entry is "/", a relative one is taken from the working directory).
    QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    if (!dirs.isEmpty())
        dirs.removeFirst();
    QStringList files;
    if (!application.isEmpty()) {
        for (const QString &dir : qAsConst(dirs))
            files << absoluteIn(dir, applicationFile(organisation, application));
    }
    for (const QString &dir : qAsConst(dirs))
        files << absoluteIn(dir, organisationFile(organisation));
    return files;
}

namespace
{

// What settingsFileRefusal and settingsDirectoryRefusal share: the walk, then
// the kind of file at its end (S_IFREG or S_IFDIR).
QString pathRefusal(const QString &path, uid_t euid, mode_t kind, const char *kindName)
{
    const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    QByteArray reached;
    struct stat st;
    bool found = false;
    const QString refusal = resolutionRefusal(file, euid, &reached, &st, &found);
    if (!refusal.isEmpty() || !found)
        return refusal;
    if ((st.st_mode & S_IFMT) == kind)
        return QString();
    if (reached == file)
        return quoted(file) + QStringLiteral(" is not a ") + QLatin1String(kindName);
    return quoted(file) + QStringLiteral(" leads to ") + quoted(reached) + QStringLiteral(", which is not a ")
        + QLatin1String(kindName);
}

} // namespace

QString settingsFileRefusal(const QString &path, uid_t euid)
{
    return pathRefusal(path, euid, S_IFREG, "regular file");
}

QString settingsDirectoryRefusal(const QString &path, uid_t euid)
{
    return pathRefusal(path, euid, S_IFDIR, "directory");
}

bool settingsStoreUsable(const QString &organisation, const QString &application, const QByteArray &program)
{
    // No file can exist under a device node: the store finds no system-wide file
    // there, and SettingsReader reads the real ones once they pass the checks. Only
    // stores opened from now on see this path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("/dev/null"));
    for (const QString &file : userSettingsFiles(organisation, application)) {
        const QString refusal = settingsFileRefusal(file, geteuid());
        if (refusal.isEmpty())
            continue;
        sayOnce(program,
            QStringLiteral("saved settings not used: ") + refusal + QStringLiteral("; the defaults apply"));
        return false;
    }
    return true;
}

bool systemSettingsFileUsable(const QString &file, const QByteArray &program)
{
    const QString refusal = settingsFileRefusal(file, geteuid());
    if (refusal.isEmpty())
        return true;
    sayOnce(program,
        QStringLiteral("system-wide settings file ") + quoted(QFile::encodeName(file))
            + QStringLiteral(" not used: ") + refusal);
    return false;
}
