#include "engine/workerthreads.h"

#include <new>
#include <system_error>

WorkerThreads::~WorkerThreads()
{
    join();
}

int WorkerThreads::start(int count, const std::function<void()> &body)
{
    int started = 0;
    for (int i = 0; i < count; ++i) {
        try {
            threads.reserve(threads.size() + 1);
            threads.emplace_back(body);
        } catch (const std::system_error &) {
            break;
        } catch (const std::bad_alloc &) {
            break;
        }
        ++started;
    }
    return started;
}

void WorkerThreads::join()
{
    for (std::thread &thread : threads) {
        if (thread.joinable())
            thread.join();
    }
    threads.clear();
}

int runOnThreads(int count, const std::function<void()> &body)
{
    WorkerThreads threads;
    const int started = threads.start(count > 1 ? count : 1, body);
    if (started == 0)
        body();
    threads.join();
    return started > 0 ? started : 1;
}
