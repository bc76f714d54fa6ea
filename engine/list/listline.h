#pragma once

#include <cstddef>
#include <string_view>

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
// A line longer than maxListLineLength is ListLineTooLong: the loader skips it
// unread, so classifyListLine never sees it.
enum ListLineKind { ListLineEntry, ListLineBlank, ListLineMalformed, ListLineBinary, ListLineTooLong };
ListLineKind classifyListLine(std::string_view line, std::string_view *sum, std::string_view *path);

// The longest line a list entry can have: a checksum, white space and a path
// that the system can open (PATH_MAX, 4096 bytes) fit many times over. A longer
// line is malformed and skipped without being kept in memory.
constexpr size_t maxListLineLength = 64 * 1024;

// What the program writes as an entry's checksum: checksumDigits lowercase
// hexadecimal digits. An entry with any other sum is still loaded, and never
// matches; check --warn names it with malformedChecksumReason.
bool isListChecksum(std::string_view sum);
constexpr char malformedChecksumReason[] = "checksum is not 64 lowercase hexadecimal digits";

// Other sum tools write "SUM *PATH" for a file hashed in binary mode. Here the
// path runs from its first character on, so such an entry names a file whose
// name starts with '*'; check --warn names it with markedPathReason.
inline bool hasBinaryModeMarker(std::string_view path)
{
    return !path.empty() && path.front() == '*';
}
constexpr char markedPathReason[]
    = "path starts with '*', the binary-mode marker of other sum tools: the '*' is read as part of the path";

// Why a line of kind is skipped as malformed ("no checksum and path"), as
// check --warn names it; null for an entry or a blank line.
const char *skippedLineReason(ListLineKind kind);
