/*
 * Makes and reads test files through raw descriptors. The QString overloads only encode the path
 * and hand on to the byte-string ones, so both kinds behave alike.
 */
#include "support/fixturefiles.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool writeFile(const QByteArray &path, const QByteArray &content, std::optional<mode_t> mode)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure; the rest is not tried again.
    bool ok = ::write(fd, content.constData(), size_t(content.size())) == ssize_t(content.size());
    // open() applies its mode less the umask, and only to a new file, so an exact mode needs
    // fchmod. It stands before "&& ok" to run even after a failed write.
    if (mode)
        ok = ::fchmod(fd, *mode) == 0 && ok;
    // close() comes first in the condition so that the descriptor is released whatever ok says.
    return ::close(fd) == 0 && ok;
}

bool writeFile(const QString &path, const QByteArray &content, std::optional<mode_t> mode)
{
    return writeFile(QFile::encodeName(path), content, mode);
}

QByteArray readAll(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray("<unreadable>");
    QByteArray content;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, int(n));
    ::close(fd);
    // n is 0 at the end of the file and -1 on an error, which discards the part already read.
    return n < 0 ? QByteArray("<unreadable>") : content;
}

QByteArray readAll(const QString &path)
{
    return readAll(QFile::encodeName(path));
}

bool makeSparseFile(const QByteArray &path, off_t size)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool made = ::ftruncate(fd, size) == 0;
    return ::close(fd) == 0 && made;
}

QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
