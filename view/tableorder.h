#pragma once

#include "engine/ifi.h"

#include <QList>
#include <QVariant>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// The sort order of the results table, on plain values: the comparison of two
// cells, and the same order as integer ranks of the rows for each column, so that
// sorting a large table compares integers.

// Two cells of the sort column: by their sort key (Qt::UserRole) while both are
// integers; a cell without one before every cell with one; two cells without one
// by their display values (displayLess).
bool cellLess(
    const QVariant &leftKey, const QVariant &leftText, const QVariant &rightKey, const QVariant &rightText);

// Display values as a sort by the display role compares them: an empty value after
// every other, texts as case-sensitive strings (UTF-16 code units), not
// locale-aware.
bool displayLess(const QVariant &left, const QVariant &right);

// Kinds of row of the status column: the state codes 0 to 5, any other code, and
// a row without a record.
enum StatusKind : uint8_t { KindOtherCode = 6, KindNoRecord = 7, StatusKinds = 8 };
uint8_t statusKind(const IFI *record);
// Rank of each kind in the status column's ascending order (cellLess on each
// kind's key and text); kinds that compare equal share a rank.
std::array<uint8_t, StatusKinds> statusRanks();

// Ranks of the rows of records in the file column's ascending order (displayLess
// on the names as UTF-8 texts): equal names share a rank, a row without a record
// ranks after every name. A list already in that order (as the list loader makes
// it) is checked in one pass; any other is sorted. Returns false, with ranks
// unusable, when cancel was raised.
bool rankFileNames(
    const QList<IFI *> &records, std::vector<int> &ranks, const std::atomic<bool> *cancel = nullptr);
