#pragma once

#include "engine/system/cancel.h"

#include <atomic>
#include <cstdint>

// Reading overlapped with hashing. While the workers hash, a helper thread walks
// the records of files a little ahead of the cursor (in list order, the order
// the workers take them) and asks the kernel to start reading each file
// (open, then posix_fadvise WILLNEED), so that on a cold page cache a worker
// seldom waits for the disk. It keeps at most maxFilesAhead files and
// maxBytesAhead bytes ahead of the records taken, and only starts on the records
// no worker has taken yet. It never reads a file itself, and touches no record
// but its fileName.
class ReadAhead
{
public:
    static constexpr uint64_t maxFilesAhead = 512;
    static constexpr uint64_t maxBytesAhead = uint64_t(64) << 20;

    // Starts walking files from its first record; files_taken counts the
    // records handed out since files_it was set to the start.
    explicit ReadAhead(const CancelFlag *cancel);
    // Stops the walk and waits for the helper.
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
