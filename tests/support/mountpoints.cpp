/*
 * Looks paths up in the kernel's mount table and unmounts with the umount program.
 */
#include "support/mountpoints.h"

#include <QFile>
#include <QList>
#include <QProcess>

bool isMounted(const QByteArray &path)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : table.readAll().split('\n')) {
        QList<QByteArray> fields = line.split(' ');
        // Field 4, counted from 0, is the mount point.
        if (fields.size() > 4 && fields[4].replace("\\040", " ") == path)
            return true;
    }
    return false;
}

UnmountAtEnd::~UnmountAtEnd()
{
    // The table is read again before each try, so the loop ends once nothing is mounted there.
    for (int attempt = 0; attempt < 3 && isMounted(path); ++attempt)
        QProcess::execute(QStringLiteral("umount"), { QFile::decodeName(path) });
}
