#pragma once

// Mounts of the tests' own media points: whether one is mounted, and its
// unmounting whatever a test did meanwhile.

#include <QByteArray>

// Whether something is mounted on path, by this process's mount table (the
// table's "\040" taken for a space).
bool isMounted(const QByteArray &path);

// Unmounts path (a few tries) when it goes, if something is mounted there.
class UnmountAtEnd
{
public:
    explicit UnmountAtEnd(const QByteArray &path)
        : path(path)
    {
    }
    ~UnmountAtEnd();
    UnmountAtEnd(const UnmountAtEnd &) = delete;
    UnmountAtEnd &operator=(const UnmountAtEnd &) = delete;

private:
    QByteArray path;
};
