#pragma once

#include <QByteArray>

// A file name as the command line prints it (result lines, syslog): a name that
// holds nothing a terminal could take for a command is printed as it is. Any
// other is escaped reversibly, as the coreutils sum tools do: a backslash
// becomes "\\", a line break "\n", a carriage return "\r", and every byte of
// every other control character (C0, DEL, C1, and the bidirectional
// embeddings, overrides and isolates U+202A-U+202E and U+2066-U+2069) and
// every byte that is not part of valid UTF-8 becomes "\x" and two lowercase
// hex digits. *escaped tells whether anything was escaped; the printed line
// then starts with a backslash. The same escaping serves every text from
// outside in a message: paths, arguments, texts from a report.
QByteArray escapedName(const QByteArray &name, bool *escaped);
