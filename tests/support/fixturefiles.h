#pragma once

// Fixture files made and read with plain system calls, so that any byte string
// names a file (Qt's own file classes cannot name every one). A QString path is
// taken in the locale's file name encoding.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

// Writes content to path, replacing what it held; a new file gets mode 0644
// less the umask. With a mode, the file has exactly that mode afterwards (0755
// for a script). False when any step fails.
bool writeFile(const QByteArray &path, const QByteArray &content, std::optional<mode_t> mode = std::nullopt);
bool writeFile(const QString &path, const QByteArray &content, std::optional<mode_t> mode = std::nullopt);

// The whole content of path, or "<unreadable>" when it cannot be read.
QByteArray readAll(const QByteArray &path);
QByteArray readAll(const QString &path);

// A file of the given size that uses no disk (a hole), replacing what path held.
bool makeSparseFile(const QByteArray &path, off_t size);

// Every entry of dir, hidden ones included, sorted by name.
QStringList entriesOf(const QString &dir);
