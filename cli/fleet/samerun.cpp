/*
 * Finds reports that stem from one run by giving each a key and collecting equal keys.
 * sameRunReason() makes the same choice between identifier and digest as the key, so the reason it
 * names is the one that formed the group.
 */
#include "cli/fleet/samerun.h"

#include "engine/system/terminalescape.h"

#include <QMap>

namespace
{

// Reports with one key are one run; a run identifier and a digest never share
// a key.
QByteArray sameRunKey(const FleetReport &report)
{
    const QString &runId = report.report.runId;
    return runId.isEmpty() ? "bytes:" + report.digest : "id:" + runId.toUtf8();
}

} // namespace

std::vector<std::vector<const FleetReport *>> sameRunGroups(const std::vector<const FleetReport *> &reports)
{
    QMap<QByteArray, size_t> groupOf;
    std::vector<std::vector<const FleetReport *>> groups;
    for (const FleetReport *report : reports) {
        const QByteArray key = sameRunKey(*report);
        const auto found = groupOf.constFind(key);
        if (found == groupOf.constEnd()) {
            // Stores the index the new group is about to get; an index stays valid when groups
            // grows.
            groupOf.insert(key, groups.size());
            groups.push_back({ report });
        } else {
            groups[*found].push_back(report);
        }
    }
    std::vector<std::vector<const FleetReport *>> repeated;
    // Groups of one are dropped only here, since a later report may still join any group.
    for (auto &group : groups) {
        if (group.size() > 1)
            repeated.push_back(std::move(group));
    }
    return repeated;
}

QByteArray sameRunReason(const FleetReport &report)
{
    if (report.report.runId.isEmpty())
        return "the same bytes";
    bool escaped = false;
    return "run identifier '" + escapedName(report.report.runId.toUtf8(), &escaped) + "'";
}
