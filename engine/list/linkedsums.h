#pragma once

#include "engine/ifi.h"

#include <QByteArray>

#include <cstddef>
#include <unordered_map>

// The records that the loader gave the sums of the listed file they link to,
// with which of their sums are their own: a record holds its sums and no more,
// so this is kept beside the records, keyed by them. Filled by the loader
// (ListLoadDetails::linkedSums), read once the records are checked.
class LinkedSums
{
public:
    struct Link {
        size_t ownSums; // how many of the record's first sums, in list order, are its own
        QByteArray target; // the listed path whose sums it was given
    };

    void add(const IFI *record, size_t ownSums, const QByteArray &target);
    // The link of a record that is intact only by a sum of its link target:
    // none of its own sums matches what was computed. Null for any other record.
    const Link *intactOnlyByTarget(const IFI *record) const;
    bool empty() const { return links.empty(); }

private:
    std::unordered_map<const IFI *, Link> links;
};
