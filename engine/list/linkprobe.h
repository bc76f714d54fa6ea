#pragma once

#include <string>
#include <string_view>
#include <vector>

// Tells which of many paths, asked mostly in path order, exist and are
// symbolic links, with few system calls: the directory of a path is read once
// for all the paths in it that follow, and only a name that it lists as a link
// (or without a type) is asked for with lstat and stat. The answer is the one
// of lstat(path) reporting a link and stat(path) succeeding; a directory that
// cannot be read, or that may find a name spelt otherwise than listed (case
// folding), is asked path by path. Not shared between threads.
class LinkProbe
{
public:
    bool isExistingLink(const char *path);

private:
    struct Listing {
        enum State { Missing, Listed, Unreadable } state;
        std::string directory;
        std::vector<std::string> maybeLinks; // sorted: the names listed as links or without a type
    };

    const Listing &listingOf(std::string_view directory);

    std::vector<Listing> recent; // the last directories read, the latest last
};
