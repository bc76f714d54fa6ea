/*
 * Works on paths as text: cleaning never asks the file system whether a component exists or is a
 * link, and only the working directory and a link's own text are read from the system.
 */
#include "engine/list/listpaths.h"

#include <QList>

#include <cstdlib>
#include <unistd.h>

QByteArray checksumListPath(const QByteArray &mediaPoint)
{
    return mediaPoint + "/gostsums.txt";
}

QString mediaCommandArgument(const QString &mediaPoint)
{
    if (mediaPoint.startsWith(QLatin1Char('-')))
        return QStringLiteral("./") + mediaPoint;
    return mediaPoint;
}

QByteArray cleanAbsolutePath(const QByteArray &path)
{
    QByteArray absolute = path;
    if (!absolute.startsWith('/')) {
        // getcwd allocates the buffer here, hence the free below, which accepts null.
        char *cwd = getcwd(nullptr, 0);
        absolute = QByteArray(cwd ? cwd : "/") + '/' + path;
        free(cwd);
    }
    QList<QByteArray> kept;
    for (const QByteArray &part : absolute.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            // At the root ".." has nothing to remove, so "/../a" gives "/a".
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    QByteArray clean;
    for (const QByteArray &part : kept)
        clean += '/' + part;
    return clean.isEmpty() ? QByteArray("/") : clean;
}

QByteArray symlinkTarget(const QByteArray &path)
{
    QByteArray text(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = readlink(path.constData(), text.data(), size_t(text.size()));
        if (n < 0)
            return QByteArray();
        // readlink cuts long text silently, so a completely filled buffer counts as too small and
        // is doubled.
        if (n < text.size()) {
            text.truncate(int(n));
            break;
        }
        text.resize(text.size() * 2);
    }
    if (text.isEmpty())
        return QByteArray();
    if (!text.startsWith('/')) {
        const QByteArray link = cleanAbsolutePath(path);
        // Link "/a/b" holding "../c" becomes "/a/../c", then "/c".
        text = link.left(link.lastIndexOf('/') + 1) + text;
    }
    return cleanAbsolutePath(text);
}
