#include "engine/run/readahead.h"

#include "engine/run/workerthreads.h"
#include "engine/rundata.h"

#include <chrono>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

std::atomic<bool> readAheadEnabled { true };

// Starts reading the regular file at path; its size, or 0. Only a non-empty
// regular file is opened at all: kernel interfaces (size 0) and special files
// are left alone, since merely opening some of them has effects (a trace
// pipe admits one reader at a time).
uint64_t startReading(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return 0;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOATIME);
    if (fd < 0)
        fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); // O_NOATIME needs the owner
    if (fd < 0)
        return 0;
    uint64_t size = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        size = uint64_t(st.st_size);
        // Not beyond what may be ahead: a huge file is read ahead from its start.
        posix_fadvise(fd, 0, off_t(std::min(size, ReadAhead::maxBytesAhead)), POSIX_FADV_WILLNEED);
    }
    close(fd);
    return size;
}

} // namespace

struct ReadAhead::State {
    const CancelFlag *cancel;
    std::atomic<bool> stop { false };
    WorkerThreads threads;

    // The walk, shared by the starters; guarded by mutex.
    std::mutex mutex;
    IFIList::const_iterator next = files.begin();
    uint64_t index = 0; // of next
    std::deque<std::pair<uint64_t, uint64_t>> ahead; // index and size of files started, not yet taken
    uint64_t bytesAhead = 0;

    enum class Claim { File, Wait, Done };

    // The next file to start reading, or why there is none yet.
    Claim claim(uint64_t *claimedIndex, const char **path)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const uint64_t taken = files_taken.load(std::memory_order_relaxed);
        while (!ahead.empty() && ahead.front().first < taken) {
            bytesAhead -= ahead.front().second;
            ahead.pop_front();
        }
        if (index < taken) { // behind the workers: nothing left to gain there
            while (next != files.end() && index < taken) {
                ++next;
                ++index;
            }
        }
        if (next == files.end())
            return Claim::Done;
        if (index - taken >= maxFilesAhead || bytesAhead >= maxBytesAhead)
            return Claim::Wait;
        *claimedIndex = index;
        *path = (*next)->fileName;
        ahead.emplace_back(index, 0);
        ++next;
        ++index;
        return Claim::File;
    }

    void started(uint64_t startedIndex, uint64_t size)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (auto entry = ahead.rbegin(); entry != ahead.rend(); ++entry) { // claimed lately: near the back
            if (entry->first == startedIndex) {
                entry->second = size;
                bytesAhead += size;
                return;
            }
        }
    }

    void walk()
    {
        while (!stop.load(std::memory_order_relaxed) && !isCancelled(cancel)) {
            uint64_t claimed = 0;
            const char *path = nullptr;
            const Claim outcome = claim(&claimed, &path);
            if (outcome == Claim::Done)
                return;
            if (outcome == Claim::Wait) {
                // Far enough ahead. Each starter waking often would cost the
                // workers more than the reads save on a machine of few processors.
                std::this_thread::sleep_for(std::chrono::microseconds(2000));
                continue;
            }
            started(claimed, startReading(path));
        }
    }
};

ReadAhead::ReadAhead(const CancelFlag *cancel)
    : state(nullptr)
{
    if (!enabled() || files.empty())
        return;
    // Without memory or threads of its own the run goes on as it would
    // without it.
    state = new (std::nothrow) State;
    if (!state)
        return;
    state->cancel = cancel;
    state->threads.start(starters, [this] {
        try {
            state->walk();
        } catch (const std::bad_alloc &) {
        }
    });
}

ReadAhead::~ReadAhead()
{
    if (!state)
        return;
    state->stop.store(true);
    state->threads.join();
    delete state;
}

void ReadAhead::setEnabled(bool enabled)
{
    readAheadEnabled.store(enabled);
}

bool ReadAhead::enabled()
{
    return readAheadEnabled.load();
}
