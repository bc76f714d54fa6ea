#include "engine/system/rootlinks.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int maxLinks = 40; // the kernel's limit for one lookup

// The names still to resolve, the next one last. A text that names a directory
// only (empty of names, or ending in '/') ends in ".", so that its last step
// opens that directory.
void pushNames(std::vector<std::string> &pending, const std::string &text)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string::npos)
            slash = text.size();
        if (slash > start)
            names.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    if (names.empty() || text.back() == '/')
        names.push_back(".");
    pending.insert(pending.end(), names.rbegin(), names.rend());
}

// The directory the walk has reached: the working directory at first.
class WalkPosition
{
public:
    ~WalkPosition() { release(); }
    int fd() const { return dir; }
    void moveTo(int next)
    {
        release();
        dir = next;
    }

private:
    void release()
    {
        if (dir != AT_FDCWD)
            close(dir);
    }
    int dir = AT_FDCWD;
};

int failed(int *error, int value)
{
    *error = value;
    return -1;
}

} // namespace

int openThroughRootLinks(const char *path, int flags, int *error)
{
    const std::string text(path);
    if (text.empty())
        return failed(error, ENOENT);
    WalkPosition at;
    std::vector<std::string> pending;
    if (text[0] == '/') {
        const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0)
            return failed(error, errno);
        at.moveTo(root);
    }
    pushNames(pending, text);

    int linksFollowed = 0;
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        const bool last = pending.empty();
        if (!last) {
            const int next = openat(at.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
            if (next >= 0) {
                at.moveTo(next);
                continue;
            }
            if (errno != ENOTDIR && errno != ELOOP)
                return failed(error, errno);
        } else {
            const int fd = openat(at.fd(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0)
                return fd;
            if (errno != ELOOP)
                return failed(error, errno);
        }

        // The name is not something to open or walk through as it is: a
        // symbolic link, unless it was replaced a moment ago.
        if (++linksFollowed > maxLinks)
            return failed(error, ELOOP);
        const int link = openat(at.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (link < 0)
            return failed(error, errno);
        struct stat st;
        struct statfs fs;
        char target[PATH_MAX];
        ssize_t length = -1;
        int refusal = 0;
        bool kernelsOwn = false;
        if (fstat(link, &st) != 0)
            refusal = errno;
        else if (!S_ISLNK(st.st_mode))
            refusal = last ? 0 : ENOTDIR; // the last name is tried again
        else if (st.st_uid != 0)
            refusal = linkNotOwnedByRootError;
        else if (fstatfs(link, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC)
            kernelsOwn = true;
        else if ((length = readlinkat(link, "", target, sizeof target)) < 0)
            refusal = errno;
        else if (size_t(length) == sizeof target)
            refusal = ENAMETOOLONG;
        close(link);
        if (refusal != 0)
            return failed(error, refusal);
        if (kernelsOwn) {
            // A link of /proc (/proc/self/fd/N and the like) leads to its file
            // by itself, not by its text, which may name nothing: the kernel
            // follows it, that one link only.
            const int reached
                = openat(at.fd(), name.c_str(), last ? flags | O_CLOEXEC : O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (reached < 0)
                return failed(error, errno);
            if (last)
                return reached;
            at.moveTo(reached);
            continue;
        }
        if (length < 0) {
            pending.push_back(name);
            continue;
        }
        if (length == 0)
            return failed(error, ENOENT);
        if (target[0] == '/') {
            const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (root < 0)
                return failed(error, errno);
            at.moveTo(root);
        }
        pushNames(pending, std::string(target, size_t(length)));
    }
    return failed(error, ENOENT); // not reached: the last name returns
}
