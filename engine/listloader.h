#pragma once

#include "engine/cancel.h"
#include "engine/rootlinks.h"
#include "engine/rundata.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>

#include <string_view>

// Outcome of loading a checksum list.
enum ListLoadResult {
    ListLoaded = 0,
    ListCannotOpen = -1, // missing, unreadable, not a regular file, or refused (a link)
    ListReadError = -2, // a read failed after the list was opened; nothing appended
    ListLoadCancelled = -3,
    ListOutOfMemory = -4, // nothing appended
};

// The longest line a list entry can have: a checksum, white space and a path
// that the system can open (PATH_MAX, 4096 bytes) fit many times over. A longer
// line is malformed and skipped without being kept in memory.
constexpr size_t maxListLineLength = 64 * 1024;

// The list under a media point: mediaPoint + "/gostsums.txt", byte for byte.
QByteArray checksumListPath(const QByteArray &mediaPoint);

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

// One line of the list (without its LF): the text up to the first NUL, a leading
// UTF-8 byte order mark dropped, trimmed of white space; a comment when it then
// starts with '#'; otherwise an entry when it holds a checksum field, white
// space and a path, which runs to the end of the trimmed text. White space is
// what Unicode calls a space (ASCII blanks, U+0085, U+00A0, U+1680, U+2000..200A,
// U+2028, U+2029, U+202F, U+205F, U+3000) in its UTF-8 form; bytes that are not
// valid UTF-8 are never white space.
bool parseListLine(std::string_view line, std::string_view *sum, std::string_view *path);

// The same, telling a comment or blank line from a malformed one: text that is
// no checksum, white space and path (ListLineMalformed), or a line that is no
// comment and holds NUL bytes among other text, as every line of a UTF-16 list
// does, and as no entry may (ListLineBinary; a line of NUL bytes and white
// space alone is blank).
enum ListLineKind { ListLineEntry, ListLineBlank, ListLineMalformed, ListLineBinary };
ListLineKind classifyListLine(std::string_view line, std::string_view *sum, std::string_view *path);

// Order of the records. For valid UTF-8 it is the order of the UTF-16 code
// units of the decoded paths; for any bytes it is the lexicographic order of the
// bytes with 0xEE and 0xEF ranked after 0xF0..0xF4 (the lead bytes of U+E000..
// U+FFFF after those of the supplementary planes), a total order in which
// distinct byte strings stay distinct.
bool pathLess(std::string_view a, std::string_view b);

// The lexically cleaned absolute form of path: relative paths are taken from
// the working directory; ".", "..", doubled and trailing slashes are resolved.
QByteArray cleanAbsolutePath(const QByteArray &path);

// The immediate target of the symbolic link at path, absolute and cleaned, a
// relative link text taken from the link's directory; empty when path is not a
// readable link.
QByteArray symlinkTarget(const QByteArray &path);
