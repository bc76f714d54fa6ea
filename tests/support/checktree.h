#pragma once

// Trees of listed files for the command-line tests: a directory that goes with
// whatever names it holds, and a tree of files in each final state with its
// checksum list, made with plain system calls so that any byte string names a
// file.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <vector>

// Removes a tree by its bytes: Qt's own removal cannot name every file.
void removeTree(const QByteArray &path);

// A temporary directory that goes with whatever names it holds.
class ByteTemporaryDir : public QTemporaryDir
{
public:
    using QTemporaryDir::QTemporaryDir;
    ~ByteTemporaryDir();
};

// What a listed file is when the check comes to it.
enum ListedKind {
    Intact, // its content matches its listed sum
    Modified, // it exists with other content
    Missing, // listed, not there
    Directory, // a directory where the list names a file: an error
    LinkLoop, // a link to itself: whether a file is there cannot be told, an error
};

struct ListedEntry {
    QByteArray name; // under the tree's files/
    ListedKind kind;
};

// Listed files under root/files and their list under root/media/gostsums.txt,
// one "SUM  PATH" line each, in the order added.
class ListedTree
{
public:
    // base: the template of the directory (default: in the temporary directory).
    explicit ListedTree(const QString &base = QString());

    bool valid() const { return dir.isValid(); }
    QByteArray media() const { return root + "/media"; }
    QByteArray listPath() const { return media() + "/gostsums.txt"; }
    QByteArray path(const QByteArray &name) const { return root + "/files/" + name; }

    // Makes the file, adds its line and writes the list.
    bool add(const ListedEntry &entry);
    bool addAll(const std::vector<ListedEntry> &entries);
    // Writes the list as it stands (after list was changed by hand).
    bool writeList() const;

    // The result line the command line prints for the entry (a name that
    // needs no escaping).
    QByteArray resultLine(const ListedEntry &entry) const;

    ByteTemporaryDir dir;
    QByteArray root; // canonical
    QByteArray list;
};
