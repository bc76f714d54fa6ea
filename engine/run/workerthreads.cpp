/*
 * Runs one function on several pthreads and waits for them. start() gives each thread its own
 * heap-allocated Start; run() calls the body in it, then raises endedCount under the mutex. join()
 * waits until that count reaches the number of threads, joins them and resets both, so the object
 * can serve another pass.
 */
#include "engine/run/workerthreads.h"

#include "engine/system/outofmemory.h"
#include "engine/system/threadwake.h"

#include <chrono>
#include <memory>
#include <new>

struct WorkerThreads::Start {
    std::function<void()> body;
    WorkerThreads *owner;
};

void *WorkerThreads::run(void *argument)
{
    const std::unique_ptr<Start> start(static_cast<Start *>(argument));
    // Out of memory, the thread ends and the run is reported as failed.
    withoutRunningOutOfMemory([&start] { start->body(); });
    std::lock_guard<std::mutex> lock(start->owner->mutex);
    ++start->owner->endedCount;
    start->owner->ended.notify_all();
    return nullptr;
}

WorkerThreads::~WorkerThreads()
{
    join();
}

int WorkerThreads::start(int count, const std::function<void()> &body)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return 0;
    pthread_attr_setstacksize(&attributes, stackSize);
    int started = 0;
    try {
        // Reserved before a thread is created, so push_back cannot throw and leave a running
        // thread that join() does not know.
        threads.reserve(threads.size() + size_t(count > 0 ? count : 0));
        for (; started < count; ++started) {
            std::unique_ptr<Start> start(new Start { body, this });
            pthread_t thread;
            const auto create
                = [&] { return pthread_create(&thread, &attributes, &WorkerThreads::run, start.get()) == 0; };
            // With count 4 and the third creation failing, started stays 2 and two threads run.
            if (!(started == 0 ? startRetrying(create) : create()))
                break;
            start.release(); // the thread owns it now
            threads.push_back(thread);
        }
    } catch (const std::bad_alloc &) {
    }
    pthread_attr_destroy(&attributes);
    return started;
}

void WorkerThreads::join(const CancelFlag *cancel)
{
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (endedCount < threads.size()) {
            ended.wait_for(lock, std::chrono::milliseconds(100));
            if (isCancelled(cancel)) {
                // Ending threads need this mutex to raise endedCount, so it is not held while
                // readers are woken.
                lock.unlock();
                wakeReaders(cancel);
                lock.lock();
            }
        }
    }
    for (pthread_t thread : threads)
        pthread_join(thread, nullptr);
    threads.clear();
    endedCount = 0;
}
