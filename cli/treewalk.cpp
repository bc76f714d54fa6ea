/*
 * Turns one operand into a list of regular files, appended to what the caller's vector already
 * holds. collectFiles settles the operand itself with stat(), then takes directories off a stack,
 * builds each entry's path with joined() and lets kindOf() decide whether to list it, stack it or
 * skip it. An unreadable directory costs one problem and the walk goes on; the order of the files
 * is that of readdir, not sorted.
 */
#include "cli/treewalk.h"

#include "cli/messages.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace
{

QByteArray joined(const QByteArray &dir, const char *name)
{
    // The root directory or an operand like "usr/" already ends in a slash: "/" and "etc" give
    // "/etc", not "//etc".
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

// Kind of a directory entry, from d_type when the file system gives it.
enum EntryKind { Regular, Directory, Other };

EntryKind kindOf(const QByteArray &path, unsigned char type)
{
    struct stat st;
    switch (type) {
    case DT_REG:
        return Regular;
    case DT_DIR:
        return Directory;
    case DT_LNK:
        // Only a link to a regular file is kept; nothing is followed into a directory.
        return stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) ? Regular : Other;
    case DT_UNKNOWN:
        // Some file systems leave the type unknown. lstat() shows a link as a link, which then
        // goes through the DT_LNK rule, so this recursion is one level deep.
        if (lstat(path.constData(), &st) != 0)
            return Other;
        if (S_ISLNK(st.st_mode))
            return kindOf(path, DT_LNK);
        return S_ISREG(st.st_mode) ? Regular : S_ISDIR(st.st_mode) ? Directory : Other;
    default:
        return Other;
    }
}

} // namespace

bool collectFiles(
    const QByteArray &operand, std::vector<QByteArray> *files, int *problems, const CancelFlag *cancel)
{
    struct stat st;
    if (stat(operand.constData(), &st) != 0) {
        complain("cannot access " + quoted(operand) + ": " + systemError(errno));
        ++*problems;
        return true;
    }
    if (S_ISREG(st.st_mode)) {
        files->push_back(operand);
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        complain("skipping " + quoted(operand) + ": not a regular file or directory");
        ++*problems;
        return true;
    }

    // Depth first with a stack of its own: a deep tree costs no deep recursion.
    std::vector<QByteArray> pending { operand };
    while (!pending.empty()) {
        // Polled before a directory is opened, so returning here leaves no stream open; files
        // found so far stay in the list.
        if (isCancelled(cancel))
            return false;
        const QByteArray dir = pending.back();
        pending.pop_back();
        DIR *stream = opendir(dir.constData());
        if (!stream) {
            complain("cannot read directory " + quoted(dir) + ": " + systemError(errno));
            ++*problems;
            continue;
        }
        for (;;) {
            // readdir() returns null both at the end and on an error, and only errno tells them
            // apart, so it is cleared before each call.
            errno = 0;
            const dirent *entry = readdir(stream);
            if (!entry) {
                if (errno != 0) {
                    complain("cannot read directory " + quoted(dir) + ": " + systemError(errno));
                    ++*problems;
                }
                break;
            }
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                continue;
            const QByteArray path = joined(dir, entry->d_name);
            switch (kindOf(path, entry->d_type)) {
            case Regular:
                files->push_back(path);
                break;
            case Directory:
                pending.push_back(path);
                break;
            case Other:
                break;
            }
        }
        closedir(stream);
    }
    return true;
}
