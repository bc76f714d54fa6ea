#include "view/filerankjob.h"

#include "view/tableorder.h"

FileRankJob::~FileRankJob()
{
    stop();
}

void FileRankJob::start(const QList<IFI *> &records, std::function<void()> done)
{
    stop();
    cancel.store(false);
    // The list is shared, not copied; the table never changes a loaded list.
    thread = std::thread([this, records, done = std::move(done)] {
        if (rankFileNames(records, ranks, &cancel))
            done();
    });
}

void FileRankJob::stop()
{
    if (!thread.joinable())
        return;
    cancel.store(true);
    thread.join();
}

std::vector<int> FileRankJob::takeRanks()
{
    if (thread.joinable())
        thread.join(); // it has called done() and is returning
    return std::move(ranks);
}
