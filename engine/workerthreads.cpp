/*
 * Runs one body on several pthreads and waits for them all, making do with however many could be
 * created. Each thread gets its own heap copy of the body.
 */
#include "engine/workerthreads.h"

#include <memory>
#include <new>

namespace
{

extern "C" void *runBody(void *argument)
{
    // Frees the copy when the body returns.
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()> *>(argument));
    (*body)();
    return nullptr;
}

} // namespace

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
        // Reserving first means push_back cannot throw once a thread runs, which would leave that
        // thread unrecorded and never joined.
        threads.reserve(threads.size() + size_t(count > 0 ? count : 0));
        for (; started < count; ++started) {
            std::unique_ptr<std::function<void()>> copy(new std::function<void()>(body));
            pthread_t thread;
            if (pthread_create(&thread, &attributes, runBody, copy.get()) != 0)
                break;
            copy.release(); // the thread owns it now
            threads.push_back(thread);
        }
    } catch (const std::bad_alloc &) {
    }
    pthread_attr_destroy(&attributes);
    return started;
}

void WorkerThreads::join()
{
    for (pthread_t thread : threads)
        pthread_join(thread, nullptr);
    // Lets the destructor call join() again without joining a thread twice.
    threads.clear();
}

int runOnThreads(int count, const std::function<void()> &body)
{
    WorkerThreads threads;
    const int started = threads.start(count > 1 ? count : 1, body);
    // With no thread at all, the caller does the work itself and counts as one.
    if (started == 0)
        body();
    threads.join();
    return started > 0 ? started : 1;
}
