#pragma once

#include "engine/list/linkedsums.h"
#include "engine/list/listline.h"
#include "engine/rundata.h"
#include "engine/system/cancel.h"
#include "engine/system/rootlinks.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The checksum list's loader: reads its lines (engine/list/listline.h) and makes one
// record per listed path, in path order (engine/list/pathorder.h).

// Outcome of loading a checksum list.
enum ListLoadResult {
    ListLoaded = 0,
    ListCannotOpen = -1, // missing, unreadable, not a regular file, or refused (a link)
    ListReadError = -2, // a read failed after the list was opened; nothing appended
    ListLoadCancelled = -3,
    ListOutOfMemory = -4, // nothing appended
    // A signature was required and none by a trusted signer holds for the list
    // (signing/verifiedlist.h); nothing appended.
    ListNotAuthentic = -5,
};

// What a load can tell beyond its result.
struct ListLoadDetails {
    // When the list cannot be opened or read: the errno of the failure (see
    // openRegularFile), else 0.
    int error = 0;
    // A FIFO or a pipe at the list's path is read as well, waiting for its
    // writer (the command line's list, which the user named: --list <(cmd)).
    // The wait and the reads end when cancel is raised, once the thread that
    // waits gets a signal (the command line's interrupt handlers).
    bool pipesToo = false;
    uint64_t malformedLines = 0; // lines skipped: neither an entry, a comment nor blank
    // Called for each of them with its line number (from 1) and why.
    std::function<void(uint64_t lineNumber, const char *reason)> onMalformed;
    // Entries whose checksum is not 64 lowercase hexadecimal digits: loaded as
    // any entry (such a sum never matches), counted, and told by line number.
    uint64_t malformedSums = 0;
    std::function<void(uint64_t lineNumber)> onMalformedSum;
    // Entries whose path starts with '*' (listline.h): loaded as any entry, told
    // by line number.
    std::function<void(uint64_t lineNumber)> onMarkedPath;
    // Called with every comment line as it stands (its text from the '#' on,
    // up to a NUL), for comments that carry data (the command line's modes).
    std::function<void(std::string_view comment)> onComment;
    // When given, set to the records that were given the sums of the listed
    // file they link to, once the records are appended.
    LinkedSums *linkedSums = nullptr;
};

// Reads the checksum list at listPath and appends one record per listed path to
// records, in ascending path order (pathLess), each with all sums the list gives
// for it in line order, followed by those of the path it links to when it is a
// listed symbolic link. Paths are kept byte for byte. Polls cancel between
// lines, reads and records. Run as root, the list is opened only through
// symbolic links owned by root (LinkRule::RootOwned); the listed files are not
// held to that. details, when given, receives what went wrong (its error is
// the errno of the failure or linkNotOwnedByRootError, see openRegularFile).
int loadChecksumList(const char *listPath, IFIList &records, const CancelFlag *cancel = nullptr,
    ListLoadDetails *details = nullptr);
// The same from an open descriptor of any kind (standard input); fd stays open.
int loadChecksumListFrom(int fd, IFIList &records, const CancelFlag *cancel, ListLoadDetails *details);

// A list read whole before it is parsed, so that what is checked of its bytes
// (its signature) holds for exactly the bytes parsed. Reading follows the rules
// of loadChecksumList (or loadChecksumListFrom) and appends to bytes; parsing
// makes the records loadChecksumList would make of the same bytes.
int readChecksumList(
    const char *listPath, std::string &bytes, const CancelFlag *cancel, ListLoadDetails *details);
int readChecksumListFrom(int fd, std::string &bytes, const CancelFlag *cancel, ListLoadDetails *details);
int parseChecksumList(
    const char *data, size_t size, IFIList &records, const CancelFlag *cancel, ListLoadDetails *details);
