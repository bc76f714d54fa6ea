/*
 * Remembers which of a record's sums were its own, so that an intact result can later be traced to
 * the link target's sums alone.
 */
#include "engine/list/linkedsums.h"

#include "engine/run/checksum.h"

void LinkedSums::add(const IFI *record, size_t ownSums, const QByteArray &target)
{
    links[record] = Link { ownSums, target };
}

const LinkedSums::Link *LinkedSums::intactOnlyByTarget(const IFI *record) const
{
    if (record->state.load() != StateIntact || !record->curSum)
        return nullptr;
    const auto found = links.find(record);
    if (found == links.end())
        return nullptr;
    // The sums added last come first: the record's own are the last ones.
    size_t left = found->second.ownSums;
    // With 2 own sums and 3 given, only the last two are compared.
    for (auto sum = record->sums.rbegin(); sum != record->sums.rend() && left > 0; ++sum, --left) {
        if (checksumMatches(*sum, record->curSum))
            return nullptr;
    }
    return &found->second;
}
