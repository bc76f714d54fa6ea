#pragma once

// A real regular file whose reads fail: served by a small FUSE file system that
// this process mounts on a directory of the test's own (root only) and serves
// from a thread of its own. The file opens like any other and reads well up to
// goodBytes, and every read from there on fails with EIO, as a disk with a bad
// sector does. Unmounted when the object goes.

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <thread>

class FailingReadFile
{
public:
    FailingReadFile(const QByteArray &mountPoint, int64_t size, int64_t goodBytes);
    ~FailingReadFile();
    FailingReadFile(const FailingReadFile &) = delete;
    FailingReadFile &operator=(const FailingReadFile &) = delete;

    // Empty when the file is there, else why it could not be made.
    QByteArray problem() const { return why; }
    // The path of the file.
    QByteArray path() const { return mountPoint + "/failing"; }
    // The byte at offset of the readable part.
    static char byteAt(int64_t offset) { return char((uint64_t(offset) * 131u) >> 2); }

private:
    void serve();
    bool answer(const char *request, size_t length);

    QByteArray mountPoint;
    int64_t size;
    int64_t goodBytes;
    int device = -1;
    bool mounted = false;
    std::atomic<bool> stop { false };
    std::thread server;
    QByteArray why;
};
