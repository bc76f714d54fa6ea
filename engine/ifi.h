#pragma once

#include "engine/run/checksum.h"
#include "engine/run/outcome.h"
#include "engine/run/sumlist.h"
#include "engine/system/cancel.h"

#include <atomic>
#include <cstdint>

// Values of a record's owner.
enum IFIOwner : int64_t {
    RecordSharesStrings = 0, // a working copy: frees none of the strings
    RecordOwnsStrings = 1, // frees all of them
};

// The record of one listed file. Plain structure with explicit ownership: a record
// with owner == 1 frees its strings (strdup/free, curSum with delete[]); a working
// copy (owner == 0) shares them and frees only its list nodes.
struct IFI {
    int64_t owner;
    char *fileName;
    char *curSum; // checksumDigits hex digits, no terminating NUL; null until hashed
    SumList sums; // expected sums, the one added last first
    std::atomic<int32_t> state; // read by the table without a lock
    int32_t error;
    int64_t size;
    int64_t row;

    // An empty working copy.
    IFI();
    // A record of the list, owning copies of both strings.
    IFI(const char *fileName, const char *sum);
    ~IFI();
    IFI(const IFI &) = delete;
    IFI &operator=(const IFI &) = delete;

    // Inserts a copy of sum in front of sums.
    void addSum(const char *sum);
    // stat()s fileName following links; 0 when that fails.
    int64_t readSize();
    // Fills the empty working copy and marks this record as being verified.
    // Returns true (refused) when this record is not in state 0.
    bool handOver(IFI *copy);
    // Takes over the outcome of a checked working copy.
    void takeResult(const IFI *copy);
    // Hashes the file and sets state, curSum and error. Returns with state 1
    // when cancel was raised before the outcome was known.
    void check(const CancelFlag *cancel = nullptr);
    // Appends this record to the result list of its state; caller holds reportMutex.
    void addToResults() const;
};
