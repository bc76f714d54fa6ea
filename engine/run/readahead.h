#pragma once

#include "engine/system/cancel.h"

#include <atomic>
#include <cstdint>

// Reading overlapped with hashing. While the workers hash, helper threads walk
// the records of files a little ahead of the cursor (in list order, the order
// the workers take them) and ask the kernel to start reading each file
// (open, then posix_fadvise WILLNEED), so that on a cold page cache a worker
// seldom waits for the disk. They keep at most maxFilesAhead files and
// maxBytesAhead bytes ahead of the records taken (a file's bytes count once its
// start is done, so each other starter may be starting one file more), and
// only start on the records no worker has taken yet. They never read a file
// themselves, and touch no record but its fileName.
class ReadAhead
{
public:
    static constexpr uint64_t maxFilesAhead = 512;
    static constexpr uint64_t maxBytesAhead = uint64_t(64) << 20;
    // Threads that start reads. A start can wait for the disk's queue, so one
    // thread alone leaves many workers waiting on a cold cache (15 workers:
    // a cold check 1.22 s with one, 0.97 s with four, bench_coldcache).
    static constexpr int starters = 4;

    // Starts walking files from its first record; files_taken counts the
    // records handed out since files_it was set to the start.
    explicit ReadAhead(const CancelFlag *cancel);
    // Stops the walk and waits for the helpers.
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // For the benchmark's comparisons: whether runs start a read-ahead.
    static void setEnabled(bool enabled);
    static bool enabled();

private:
    struct State;
    State *state;
};
