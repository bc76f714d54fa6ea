#pragma once

// Opening a file so that nobody but root can redirect the open with a symbolic
// link, whoever owns the directories on the way: what a program run as root
// needs for a file it reads from a place other users may control.

// The error of a path that leads through a symbolic link not owned by root. No
// errno value has this meaning; the value lies outside their range.
constexpr int linkNotOwnedByRootError = 0x10000;

// Opens path with flags (and O_CLOEXEC), resolving it one component at a time
// as the kernel does (".." taken from the directory reached, at most 40 links)
// and following a symbolic link, the last component included, only when root
// owns it. Each directory reached is held open while the next component is
// looked up, and a link's owner and text are read from the link itself, so a
// link swapped in meanwhile is seen. A link of /proc that root owns (such as
// /proc/self/fd/N) leads to its file whatever its text says: the kernel
// follows that one. Returns the descriptor, or -1 with *error set to the errno
// of the failure or to linkNotOwnedByRootError.
int openThroughRootLinks(const char *path, int flags, int *error);
