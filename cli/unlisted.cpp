/*
 * Finds what lies beside the listed files: entries of their directories that neither the list
 * names nor the filters drop. ListedPaths holds the list and must be sealed before names()
 * searches it. Scan reads each directory once, tests its entries against the list and then the
 * filters, and counts the files below an unlisted directory. UnlistedSearch runs this on a thread
 * over its own copy of the list, with start() called before finish() collects the result.
 * unlistedLine() words one entry, and kindName() and kindNamed() turn kinds into text and back.
 */
#include "cli/unlisted.h"

#include "cli/filemode.h"
#include "engine/list/pathfilter.h"
#include "engine/system/terminalescape.h"
#include "engine/run/workerthreads.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{

// A directory's entry by the directory's text as the list writes it.
std::string joined(const std::string &directory, const char *name)
{
    // The result must match the list's text byte for byte, so "/" and "etc" give "/etc", not
    // "//etc". The directory must not be empty, since back() reads its last character.
    return directory.back() == '/' ? directory + name : directory + '/' + name;
}

EntryKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Directory;
    if (S_ISLNK(mode))
        return EntryKind::Link;
    if (S_ISFIFO(mode))
        return EntryKind::Fifo;
    if (S_ISSOCK(mode))
        return EntryKind::Socket;
    if (S_ISBLK(mode))
        return EntryKind::BlockDevice;
    if (S_ISCHR(mode))
        return EntryKind::CharDevice;
    return EntryKind::Unknown;
}

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// One directory of listed files, under every name the list reaches it by
// (/bin and /usr/bin on a merged /usr), read once.
struct ListedDirectory {
    // Never empty; the first name is the one opened and shown in the results.
    std::vector<std::string> names;
};

// One search from start to end. It keeps a reference to the listed paths, which must outlive it,
// and run() moves the results out, so it serves for a single run.
class Scan
{
public:
    Scan(const ListedPaths &listed, const QStringList &force, const QStringList &ignore,
        const CancelFlag *cancel)
        : listed(listed)
        , filter(force, ignore)
        , cancel(cancel)
    {
    }

    std::vector<UnlistedEntry> run()
    {
        for (const ListedDirectory &directory : listedDirectories()) {
            if (isCancelled(cancel))
                break;
            read(directory);
        }
        // Sorted because readdir() gives entries in no set order; after a cancel this is the part
        // found so far.
        std::sort(found.begin(), found.end(),
            [](const UnlistedEntry &a, const UnlistedEntry &b) { return a.path < b.path; });
        return std::move(found);
    }

private:
    // The directories grouped by what they are, in the order of their first names.
    std::vector<ListedDirectory> listedDirectories()
    {
        std::vector<ListedDirectory> directories;
        std::map<std::pair<dev_t, ino_t>, size_t> byIdentity;
        for (const std::string &name : listed.directories()) {
            struct stat status;
            if (stat(name.c_str(), &status) != 0) {
                // Not there: its listed files are not found, which says enough.
                if (errno != ENOENT && errno != ENOTDIR)
                    notRead(name, errno);
                continue;
            }
            if (!S_ISDIR(status.st_mode))
                continue;
            // stat() follows links, so two names of one directory give the same device and inode.
            // The second name then joins the group of the first, and the directory is not read
            // twice.
            const auto identity = std::make_pair(status.st_dev, status.st_ino);
            const auto known = byIdentity.find(identity);
            if (known != byIdentity.end()) {
                directories[known->second].names.push_back(name);
                continue;
            }
            byIdentity.emplace(identity, directories.size());
            directories.push_back(ListedDirectory { { name } });
        }
        return directories;
    }

    void notRead(const std::string &name, int error)
    {
        UnlistedEntry entry;
        entry.state = UnlistedEntry::NotRead;
        entry.path = QByteArray(name.data(), int(name.size()));
        entry.kind = EntryKind::Directory;
        entry.error = error;
        found.push_back(std::move(entry));
    }

    bool isListed(const ListedDirectory &directory, const char *name) const
    {
        // The list may name a file by another of the directory's names: with /bin read and
        // /usr/bin/ls listed, "ls" is found only under the second name.
        for (const std::string &directoryName : directory.names) {
            if (listed.names(joined(directoryName, name)))
                return true;
        }
        return false;
    }

    void read(const ListedDirectory &directory)
    {
        const std::string &shownName = directory.names.front();
        const int fd = open(shownName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *stream = fd < 0 ? nullptr : fdopendir(fd);
        if (!stream) {
            // Kept before close(), which may change errno.
            const int error = errno;
            if (fd >= 0)
                close(fd);
            if (error != ENOENT && error != ENOTDIR)
                notRead(shownName, error);
            return;
        }
        for (;;) {
            // readdir() returns null both at the end and on an error; only an errno cleared
            // beforehand tells them apart. Entries found before an error stay in the results
            // beside the NotRead one.
            errno = 0;
            const dirent *entry = readdir(stream);
            if (!entry) {
                if (errno != 0)
                    notRead(shownName, errno);
                break;
            }
            if (isDotOrDotDot(entry->d_name) || isListed(directory, entry->d_name))
                continue;
            const std::string path = joined(shownName, entry->d_name);
            if (filter.isIgnored(path.c_str()))
                continue;
            addEntry(dirfd(stream), entry->d_name, path);
        }
        // Closes fd as well, which the stream has owned since fdopendir() succeeded.
        closedir(stream);
    }

    void addEntry(int directoryFd, const char *name, const std::string &path)
    {
        UnlistedEntry entry;
        entry.path = QByteArray(path.data(), int(path.size()));
        struct stat status;
        // Looked up from the open directory and without following links, so a link is reported as
        // a link whatever it points to.
        if (fstatat(directoryFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return; // gone since the directory was read
            // The entry is still reported, with statted left unset, and unlistedLine() then prints
            // the reason in place of a kind.
            entry.error = errno;
            found.push_back(std::move(entry));
            return;
        }
        entry.statted = true;
        entry.kind = kindOf(status.st_mode);
        entry.mode = status.st_mode;
        entry.uid = status.st_uid;
        entry.gid = status.st_gid;
        entry.size = status.st_size;
        if (entry.kind == EntryKind::Directory) {
            uint64_t ignoredBelow = 0;
            countBelow(path, status.st_dev, &entry, &ignoredBelow);
            // A directory whose every file the filters drop is theirs to drop.
            if (entry.filesBelow == 0 && ignoredBelow > 0 && entry.belowComplete)
                return;
        }
        found.push_back(std::move(entry));
    }

    // Counts the files below a directory, not following links nor leaving its
    // file system, one descriptor at a time however deep the tree.
    void countBelow(const std::string &top, dev_t device, UnlistedEntry *entry, uint64_t *ignoredBelow)
    {
        // A list of paths still to read takes the place of recursion, and each directory is closed
        // before the next is opened.
        std::vector<std::string> pending { top };
        while (!pending.empty() && !isCancelled(cancel)) {
            const std::string path = std::move(pending.back());
            pending.pop_back();
            // O_NOFOLLOW covers a directory replaced by a link since it was queued: the open fails
            // and the count is marked incomplete.
            const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            DIR *stream = fd < 0 ? nullptr : fdopendir(fd);
            if (!stream) {
                if (fd >= 0)
                    close(fd);
                entry->belowComplete = false;
                continue;
            }
            for (;;) {
                errno = 0;
                const dirent *child = readdir(stream);
                if (!child) {
                    if (errno != 0)
                        entry->belowComplete = false;
                    break;
                }
                if (isDotOrDotDot(child->d_name))
                    continue;
                const std::string childPath = joined(path, child->d_name);
                struct stat status;
                if (fstatat(dirfd(stream), child->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    // A file gone since the directory was read does not make the count incomplete.
                    if (errno != ENOENT)
                        entry->belowComplete = false;
                    continue;
                }
                if (S_ISDIR(status.st_mode)) {
                    // A directory on another device is passed over without marking the count
                    // incomplete.
                    if (status.st_dev == device)
                        pending.push_back(childPath);
                    continue;
                }
                if (filter.isIgnored(childPath.c_str())) {
                    ++*ignoredBelow;
                    continue;
                }
                // Everything but a directory counts as a file here, links and sockets included.
                // Ignored files were left out above, so they do not add to privilegedBelow either.
                ++entry->filesBelow;
                if (status.st_mode & (S_ISUID | S_ISGID))
                    ++entry->privilegedBelow;
            }
            closedir(stream);
        }
    }

    const ListedPaths &listed;
    PathFilter filter;
    const CancelFlag *cancel;
    std::vector<UnlistedEntry> found;
};

} // namespace

// Sorts the paths and removes duplicates; the binary searches in names() give wrong answers on an
// unsorted list.
void ListedPaths::seal()
{
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

// True for a listed path and also for a directory that has listed paths below it, so that such a
// directory is not reported as unlisted.
bool ListedPaths::names(const std::string &path) const
{
    if (std::binary_search(paths.begin(), paths.end(), path))
        return true;
    const std::string below = path + '/';
    // The first path not less than "/etc/ssl/" starts with it if any path does: "/etc/ssl/certs/a"
    // makes "/etc/ssl" known. The added slash keeps "/etc/ssl-old" from matching.
    const auto next = std::lower_bound(paths.begin(), paths.end(), below);
    return next != paths.end() && next->compare(0, below.size(), below) == 0;
}

std::vector<std::string> ListedPaths::directories() const
{
    std::vector<std::string> directories;
    for (const std::string &path : paths) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash + 1 == path.size())
            continue; // a bare name, or a path that names no entry
        // "/vmlinuz" lies in "/", where cutting at the slash would leave an empty name.
        std::string directory = slash == 0 ? std::string("/") : path.substr(0, slash);
        if (directories.empty() || directories.back() != directory)
            directories.push_back(std::move(directory));
    }
    // The test above drops only neighbouring repeats: "/a/b", "/a/c/d" and "/a/e" give "/a",
    // "/a/c" and "/a" again, so a full pass is still needed.
    std::sort(directories.begin(), directories.end());
    directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
    return directories;
}

std::vector<UnlistedEntry> findUnlisted(
    const ListedPaths &listed, const QStringList &force, const QStringList &ignore, const CancelFlag *cancel)
{
    return Scan(listed, force, ignore, cancel).run();
}

const char *kindName(EntryKind kind)
{
    switch (kind) {
    case EntryKind::File:
        return "file";
    case EntryKind::Directory:
        return "directory";
    case EntryKind::Link:
        return "symbolic link";
    case EntryKind::Fifo:
        return "fifo";
    case EntryKind::Socket:
        return "socket";
    case EntryKind::BlockDevice:
        return "block device";
    case EntryKind::CharDevice:
        return "character device";
    case EntryKind::Unknown:
        break;
    }
    return "unknown";
}

// Compares with the texts of kindName(), so the two agree. On an unknown name it returns false and
// leaves *kind untouched.
bool kindNamed(const QByteArray &name, EntryKind *kind)
{
    for (const EntryKind candidate :
        { EntryKind::File, EntryKind::Directory, EntryKind::Link, EntryKind::Fifo, EntryKind::Socket,
            EntryKind::BlockDevice, EntryKind::CharDevice, EntryKind::Unknown }) {
        if (name == kindName(candidate)) {
            *kind = candidate;
            return true;
        }
    }
    return false;
}

// Words one entry as a line ending in a line break. The forms are tested in order: a directory not
// read, an entry without a status, a directory with its counts, then everything else with its
// privilege bits, and its kind unless it is a file.
QByteArray unlistedLine(const UnlistedEntry &entry)
{
    bool escaped = false;
    const QByteArray name = escapedName(entry.path, &escaped);
    QByteArray line = (escaped ? "\\" : "") + name + ": ";
    const auto n = [](uint64_t value) { return QByteArray::number(qulonglong(value)); };
    // A reason text given with the entry wins over the errno; isNull() tells a text never set from
    // one that is merely empty.
    const QByteArray reason = entry.reason.isNull() ? QByteArray(strerror(entry.error)) : entry.reason;
    if (entry.state == UnlistedEntry::NotRead) {
        line += "NOT READ (" + reason + ")\n";
        return line;
    }
    line += "UNLISTED";
    if (!entry.statted) {
        line += " (unknown kind: " + reason + ")\n";
        return line;
    }
    if (entry.kind == EntryKind::Directory) {
        // An incomplete count is a lower bound: one file found gives "(directory, at least 1 file
        // below, some directories below not read)".
        line += " (directory, " + QByteArray(entry.belowComplete ? "" : "at least ") + n(entry.filesBelow)
            + (entry.filesBelow == 1 ? " file below" : " files below");
        if (entry.privilegedBelow > 0)
            line += ", " + n(entry.privilegedBelow) + " setuid or setgid";
        if (!entry.belowComplete)
            line += ", some directories below not read";
        line += ")\n";
        return line;
    }
    const QByteArray bits = privilegeBits(entry.mode);
    if (!bits.isEmpty())
        line += ' ' + bits;
    if (entry.kind != EntryKind::File)
        line += QByteArray(" (") + kindName(entry.kind) + ')';
    line += '\n';
    return line;
}

// What the thread works on, copied or moved in so that the caller's lists may go; the cancel flag
// stays the caller's and must outlive the search. Members are destroyed in reverse order, so
// thread, declared last, goes before the data it uses.
struct UnlistedSearch::Run {
    ListedPaths listed;
    QStringList force;
    QStringList ignore;
    const CancelFlag *cancel;
    std::vector<UnlistedEntry> found;
    WorkerThreads thread;

    void search() { found = findUnlisted(listed, force, ignore, cancel); }
};

UnlistedSearch::~UnlistedSearch()
{
    delete run; // joins the thread first
}

void UnlistedSearch::start(
    ListedPaths listed, const QStringList &force, const QStringList &ignore, const CancelFlag *cancel)
{
    // An earlier search is ended and its results are freed, so references from finish() do not
    // survive a new start().
    delete run;
    // Set before the thread starts, because the thread reaches its data through this pointer.
    run = new Run { std::move(listed), force, ignore, cancel, {}, {} };
    // When no thread could be started, the search runs here and start() returns only once it is
    // done; finish() works the same either way.
    if (run->thread.start(1, [this] { run->search(); }) == 0)
        run->search();
}

// Waits for the search and returns its results, or an empty list when start() was never called.
// The reference holds until the next start() or the end of this object.
const std::vector<UnlistedEntry> &UnlistedSearch::finish()
{
    static const std::vector<UnlistedEntry> none;
    if (!run)
        return none;
    run->thread.join(run->cancel);
    return run->found;
}
