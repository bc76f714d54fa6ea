#pragma once

#include "engine/system/cancel.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// check --unlisted: what lies beside the listed files that the list does not
// know. Every directory that holds a listed file is read, one level and
// without hashing; each entry there that the list neither names nor passes
// through on the way to a listed path, and that the filters keep, is unlisted.
// An unlisted directory is one finding, with the number of files below it.

enum class EntryKind { File, Directory, Link, Fifo, Socket, BlockDevice, CharDevice, Unknown };

struct UnlistedEntry {
    enum State { Unlisted, NotRead };
    State state = Unlisted; // NotRead: a directory of listed files that could not be read
    QByteArray path;
    EntryKind kind = EntryKind::Unknown;
    bool statted = false; // mode, owner and size are known
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    int64_t size = 0;
    // Directories: the files below (any kind but directory) that the filters keep,
    // those with a setuid or setgid bit, and whether every directory below was read.
    uint64_t filesBelow = 0;
    uint64_t privilegedBelow = 0;
    bool belowComplete = true;
    int error = 0; // NotRead, or an entry whose kind could not be told: the errno
    QByteArray reason; // the same as a report wrote it, when read back from one
};

// The listed paths, as the list writes them: all of them, also those the
// filters drop (an ignored listed file is not unlisted).
class ListedPaths
{
public:
    void add(const char *path) { paths.emplace_back(path); }
    // Sorts; call once every path is added.
    void seal();
    // Whether path is listed or a listed path lies below it.
    bool names(const std::string &path) const;
    // The directories that hold a listed file, sorted, each once.
    std::vector<std::string> directories() const;

private:
    std::vector<std::string> paths;
};

// Reads the directories of the listed files. The findings come sorted by the
// bytes of their paths. A directory that is not there is no finding (its
// files are not found); one that cannot be read is. Stops when cancel is
// raised and then returns what it found so far.
std::vector<UnlistedEntry> findUnlisted(
    const ListedPaths &listed, const QStringList &force, const QStringList &ignore, const CancelFlag *cancel);

// "file", "directory", "symbolic link", "fifo", "socket", "block device",
// "character device", "unknown".
const char *kindName(EntryKind kind);
// The kind of a name kindName gives; false for any other text.
bool kindNamed(const QByteArray &name, EntryKind *kind);

// The printed line with its line feed, the name escaped as the result lines':
// "NAME: UNLISTED", "NAME: UNLISTED setuid", "NAME: UNLISTED (fifo)",
// "NAME: UNLISTED (directory, 3 files below)", "NAME: NOT READ (reason)".
QByteArray unlistedLine(const UnlistedEntry &entry);

// The search on a thread of its own, beside the verification: it reads
// directories while the workers read files. Without a thread it runs in
// start().
class UnlistedSearch
{
public:
    UnlistedSearch() = default;
    UnlistedSearch(const UnlistedSearch &) = delete;
    UnlistedSearch &operator=(const UnlistedSearch &) = delete;
    ~UnlistedSearch();

    void start(
        ListedPaths listed, const QStringList &force, const QStringList &ignore, const CancelFlag *cancel);
    // Waits for the search; its findings.
    const std::vector<UnlistedEntry> &finish();

private:
    struct Run;
    Run *run = nullptr;
};
