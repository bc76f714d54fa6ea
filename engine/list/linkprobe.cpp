#include "engine/list/linkprobe.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace
{

constexpr size_t keptListings = 8;
// A directory with more entries is asked path by path: reading all of it could
// cost more than the few listed paths in it.
constexpr size_t maxListedEntries = size_t(1) << 16;

bool linkThatResolves(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && stat(path, &st) == 0;
}

// Whether the directory open at fd finds a name only as its listing spells it,
// byte for byte: on a file system that knows no other way, or with its case
// folding off for this directory. Elsewhere (FAT, NTFS, SMB, FUSE, XFS with
// ASCII case folding...) "FOO" may be found as "foo", so the listing cannot
// tell that a name is missing.
bool findsNamesExactly(int fd)
{
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return false;
    switch (fs.f_type) {
    case BTRFS_SUPER_MAGIC:
    case SQUASHFS_MAGIC:
        return true;
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC: {
        long flags = 0;
        return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && !(flags & FS_CASEFOLD_FL);
    }
    default:
        return false;
    }
}

} // namespace

bool LinkProbe::isExistingLink(const char *path)
{
    const std::string_view whole(path);
    const size_t slash = whole.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return linkThatResolves(path);
    // The directory as the path names it: resolving it is the same walk that
    // lstat makes before it looks the name up.
    const std::string_view directory = slash == std::string_view::npos ? std::string_view(".")
        : slash == 0                                                   ? std::string_view("/")
                                                                       : whole.substr(0, slash);
    const Listing &listing = listingOf(directory);
    switch (listing.state) {
    case Listing::Missing:
        return false;
    case Listing::Listed:
        return std::binary_search(listing.maybeLinks.begin(), listing.maybeLinks.end(), name)
            && linkThatResolves(path);
    case Listing::Unreadable:
        break;
    }
    return linkThatResolves(path);
}

const LinkProbe::Listing &LinkProbe::listingOf(std::string_view directory)
{
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
        if (it->directory == directory)
            return *it;
    }
    if (recent.size() == keptListings)
        recent.erase(recent.begin());
    recent.push_back({ Listing::Unreadable, std::string(directory), {} });
    Listing &listing = recent.back();

    const int fd = open(listing.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // Nothing can be found below a directory that is not there.
        if (errno == ENOENT || errno == ENOTDIR)
            listing.state = Listing::Missing;
        return listing;
    }
    DIR *dir = findsNamesExactly(fd) ? fdopendir(fd) : nullptr;
    if (!dir) {
        close(fd);
        return listing;
    }
    bool complete = true;
    for (size_t entries = 0;; ++entries) {
        errno = 0;
        const dirent *entry = readdir(dir);
        if (!entry) {
            complete = errno == 0;
            break;
        }
        if (entries == maxListedEntries) {
            complete = false;
            break;
        }
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
            listing.maybeLinks.emplace_back(entry->d_name);
    }
    closedir(dir);
    if (complete) {
        std::sort(listing.maybeLinks.begin(), listing.maybeLinks.end());
        listing.state = Listing::Listed;
    } else {
        listing.maybeLinks.clear();
    }
    return listing;
}
