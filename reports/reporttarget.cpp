#include "reports/reporttarget.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

int accessProblem(const std::string &path, int mode)
{
    return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

std::string directoryOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a new file named path is made: beside path, or beside the target of a
// dangling link at path.
std::string newFileDirectory(const std::string &path)
{
    char text[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), text, sizeof text - 1);
    if (length <= 0)
        return directoryOf(path);
    const std::string target(text, size_t(length));
    return directoryOf(target.front() == '/' ? target : directoryOf(path) + '/' + target);
}

} // namespace

int reportTargetProblem(const char *target)
{
    if (!target || !*target)
        return ENOENT;
    const std::string path(target);
    struct stat seen;
    if (stat(target, &seen) == 0) {
        if (S_ISDIR(seen.st_mode))
            return EISDIR;
        return accessProblem(path, W_OK);
    }
    if (errno != ENOENT)
        return errno;
    const bool namesDirectory = path.back() == '/';
    const std::string directory
        = newFileDirectory(namesDirectory ? path.substr(0, path.find_last_not_of('/') + 1) : path);
    struct stat dir;
    if (stat(directory.c_str(), &dir) != 0)
        return errno;
    if (!S_ISDIR(dir.st_mode))
        return ENOTDIR;
    // A name with a trailing slash can only be made as a directory.
    return namesDirectory ? EISDIR : accessProblem(directory, W_OK | X_OK);
}
