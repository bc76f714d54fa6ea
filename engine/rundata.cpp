#include "engine/rundata.h"

#include "engine/vertask.h"

#include <QMutexLocker>

IFIList files;
IFIList::iterator files_it;
ResultList OK_files;
ResultList int_err_files;
ResultList not_exists_files;
ResultList err_files;
uint64_t total_size = 0;
uint64_t total_count = 0;
uint64_t size_checked = 0;
uint64_t count_checked = 0;

QMutex VerTask::filesMutex;
QMutex VerTask::reportMutex;
QMutex VerTask::statMutex;

void resetCounters()
{
    total_size = 0;
    size_checked = 0;
    total_count = 0;
    count_checked = 0;
}

void clearResults()
{
    OK_files.clear();
    int_err_files.clear();
    not_exists_files.clear();
    err_files.clear();
}

void resetAll()
{
    resetCounters();
    clearResults();
    for (IFI *record : files)
        delete record;
    files.clear();
}

bool calcTotals(const CancelFlag *cancel)
{
    {
        QMutexLocker lock(&VerTask::statMutex);
        total_size = 0;
    }
    uint64_t sum = 0;
    for (IFI *record : files) {
        if (isCancelled(cancel))
            return false;
        sum += uint64_t(record->readSize());
    }
    QMutexLocker lock(&VerTask::statMutex);
    total_size = sum;
    total_count = files.size();
    return true;
}
