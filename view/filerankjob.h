#pragma once

#include "engine/ifi.h"

#include <QList>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

// Ranks the file names of a record list (rankFileNames) on a thread of its own,
// so that a table of many rows can be loaded without waiting for it. The records
// must live until the job has finished or been stopped.
class FileRankJob
{
public:
    FileRankJob() = default;
    ~FileRankJob();
    FileRankJob(const FileRankJob &) = delete;
    FileRankJob &operator=(const FileRankJob &) = delete;

    // Stops any earlier job, then ranks records; done() is called on the job's
    // thread once the ranks are complete, never after stop() has returned.
    void start(const QList<IFI *> &records, std::function<void()> done);
    // Cancels a running job and waits for its thread.
    void stop();
    // The ranks of a job whose done() has been called.
    std::vector<int> takeRanks();

private:
    std::thread thread;
    std::atomic<bool> cancel { false };
    std::vector<int> ranks;
};
