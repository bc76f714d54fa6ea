#pragma once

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
enum ListLineKind { ListLineEntry, ListLineBlank, ListLineMalformed, ListLineBinary };
ListLineKind classifyListLine(std::string_view line, std::string_view *sum, std::string_view *path);
