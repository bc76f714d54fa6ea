#pragma once

#include "cli/fleet/fleetsummary.h"

#include <QByteArray>

#include <vector>

// Reports that are one run, found among those of many hosts: a report fetched
// from a path that another host's check wrote to as well, or copied under a
// second name. At most one of them is its host's own.

// The groups of reports that are one run: the same run identifier, or, for
// reports without one, the same bytes. A group holds two or more reports in
// the order given; the groups come in the order of their first reports.
std::vector<std::vector<const FleetReport *>> sameRunGroups(const std::vector<const FleetReport *> &reports);

// What makes a group one run, as its first report shows it, escaped for the
// terminal: "run identifier 'ID'" or "the same bytes".
QByteArray sameRunReason(const FleetReport &report);
