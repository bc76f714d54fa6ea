#pragma once

#include "engine/cancel.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <vector>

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
    // How long a thread that cannot be created for a limit (EAGAIN) is tried
    // again when no thread of the pass has started yet: 50 times 10 ms.
    static constexpr int startRetries = 50;
    static constexpr int startRetryMicroseconds = 10000;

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
