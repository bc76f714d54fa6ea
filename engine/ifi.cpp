#include "engine/ifi.h"

#include "engine/rundata.h"
#include "engine/system/outofmemory.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>

IFI::IFI()
    : owner(0)
    , fileName(nullptr)
    , curSum(nullptr)
    , state(StateNotVerified)
    , error(0)
    , size(0)
    , row(0)
{
}

IFI::IFI(const char *name, const char *sum)
    : owner(1)
    , fileName(duplicateString(name))
    , curSum(nullptr)
    , state(StateNotVerified)
    , error(0)
    , size(0)
    , row(0)
{
    try {
        addSum(sum);
    } catch (const std::bad_alloc &) {
        free(fileName);
        throw;
    }
}

IFI::~IFI()
{
    if (owner == RecordOwnsStrings) {
        free(fileName);
        delete[] curSum;
        for (char *sum : sums)
            free(sum);
    }
}

void IFI::addSum(const char *sum)
{
    char *copy = duplicateString(sum);
    try {
        sums.push_front(copy);
    } catch (const std::bad_alloc &) {
        free(copy);
        throw;
    }
}

int64_t IFI::readSize()
{
    struct stat st;
    size = (fileName && stat(fileName, &st) == 0) ? int64_t(st.st_size) : 0;
    return size;
}

bool IFI::handOver(IFI *copy)
{
    if (state.load() != StateNotVerified)
        return true;
    copy->fileName = fileName;
    copy->curSum = curSum;
    copy->sums = sums;
    copy->state.store(state.load());
    copy->error = error;
    copy->size = size;
    copy->row = row;
    copy->owner = 0;
    state.store(StateVerifying);
    return false;
}

void IFI::takeResult(const IFI *copy)
{
    // The table reads fileName without a lock while workers run: it is the same
    // pointer in the copy, so it is only written when it really differs.
    if (fileName != copy->fileName)
        fileName = copy->fileName;
    if (curSum != copy->curSum)
        delete[] curSum;
    curSum = copy->curSum;
    // The copy's sums are this record's own string pointers, which check() never
    // changes; re-copying the nodes here would only allocate under filesMutex.
    error = copy->error;
    size = copy->size;
    row = copy->row;
    owner = RecordOwnsStrings;
    state.store(copy->state.load());
}

void IFI::addToResults() const
{
    if (ResultList *results = resultListOf(state.load()))
        results->push_back(this);
}
