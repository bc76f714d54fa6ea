/*
 * Builds files, directories and links with known outcomes, together with the checksum list that
 * names them. Adding an entry creates it on disk, appends its line to the list in memory and
 * rewrites the list file, and resultLine gives the output expected for that entry. Removal works
 * on raw bytes.
 */
#include "support/checktree.h"

#include "support/filedigest.h"
#include "support/fixturefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

void removeTree(const QByteArray &path)
{
    // FTW_DEPTH visits contents before their directory, which must be empty to be removed.
    // FTW_PHYS keeps the walk from following links out of the tree.
    nftw(
        path.constData(), [](const char *entry, const struct stat *, int, FTW *) { return ::remove(entry); },
        16, FTW_DEPTH | FTW_PHYS);
}

ByteTemporaryDir::~ByteTemporaryDir()
{
    if (isValid())
        removeTree(QFile::encodeName(path()));
}

ListedTree::ListedTree(const QString &base)
    : dir(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/cli-check-XXXXXX") : base)
{
    root = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
    QDir().mkpath(QFile::decodeName(root + "/files"));
    QDir().mkpath(QFile::decodeName(root + "/media"));
}

bool ListedTree::add(const ListedEntry &entry)
{
    const QByteArray file = path(entry.name);
    QByteArray sum;
    switch (entry.kind) {
    case Intact:
        if (!writeFile(file, "content of " + entry.name + "\n"))
            return false;
        sum = digestOf(file);
        break;
    case Modified:
        if (!writeFile(file, "other content\n"))
            return false;
        sum = QByteArray(64, 'a');
        break;
    case Missing:
        sum = QByteArray(64, 'b');
        break;
    case Directory:
        if (mkdir(file.constData(), 0755) != 0)
            return false;
        sum = QByteArray(64, 'c');
        break;
    case LinkLoop:
        if (symlink(file.constData(), file.constData()) != 0)
            return false;
        sum = QByteArray(64, 'd');
        break;
    }
    list += sum + "  " + file + "\n";
    return writeList();
}

bool ListedTree::addAll(const std::vector<ListedEntry> &entries)
{
    for (const ListedEntry &entry : entries) {
        if (!add(entry))
            return false;
    }
    // Matters for an empty vector, where add never ran and no list file would exist.
    return writeList();
}

bool ListedTree::writeList() const
{
    return writeFile(listPath(), list);
}

QByteArray ListedTree::resultLine(const ListedEntry &entry) const
{
    // Indexed by ListedKind, so the order must follow the enum: LinkLoop is 4, the last label.
    static const char *const labels[] = { "OK", "MODIFIED", "NOT FOUND", "ERROR (Is a directory)",
        "ERROR (Too many levels of symbolic links)" };
    return path(entry.name) + ": " + labels[entry.kind] + "\n";
}
