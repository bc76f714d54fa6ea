#pragma once

#include "engine/system/cancel.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <unistd.h>
#include <vector>

// Under a process limit, threads that have just ended count against it for a
// moment longer. The first thread of a step or a pass is therefore tried again
// for half a second: tryStart() returns true once the thread runs.
template <typename TryStart> bool startRetrying(TryStart tryStart)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (tryStart())
            return true;
        usleep(10000);
    }
    return tryStart();
}

// The threads of one parallel pass (verification workers, generate's hashers).
// Creating a thread can fail (a process or memory limit); the pass then runs
// with the threads that did start, and never waits for one that does not exist.
class WorkerThreads
{
public:
    // A worker's stack: its deepest path (the check of a file, the hash) needs
    // a few kilobytes, so a thousand workers need not take gigabytes of
    // address space.
    static constexpr size_t stackSize = 512 * 1024;

    WorkerThreads() = default;
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads &) = delete;
    WorkerThreads &operator=(const WorkerThreads &) = delete;

    // Starts up to count threads, each running body; returns how many started.
    int start(int count, const std::function<void()> &body);
    // Waits for every started thread. Once cancel is raised, the threads
    // blocked in a read for it are woken every 100 ms until they have ended.
    void join(const CancelFlag *cancel = nullptr);

private:
    struct Start;
    static void *run(void *start);

    std::vector<pthread_t> threads;
    std::mutex mutex;
    std::condition_variable ended;
    size_t endedCount = 0; // guarded by mutex
};
