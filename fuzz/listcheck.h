#pragma once

#include <cstddef>
#include <cstdint>

// Loads data as a checksum list file and checks the records against the list
// format read line by line: one record per listed path with every sum of its
// lines in line order, records in ascending path order, nothing left behind.
// A broken invariant aborts (fuzzcheck.h).
void checkChecksumListInput(const uint8_t *data, size_t size);
