#pragma once

#include <QByteArray>
#include <QString>

// A file name as the command line prints it (result lines, syslog): a name that
// holds nothing a terminal could take for a command is printed as it is. Any
// other is escaped reversibly, as the coreutils sum tools do: a backslash
// becomes "\\", a line break "\n", a carriage return "\r", and every byte of
// every other control character (C0, DEL, C1, the line and paragraph
// separators U+2028 and U+2029, and the bidirectional embeddings, overrides
// and isolates U+202A-U+202E and U+2066-U+2069) and
// every byte that is not part of valid UTF-8 becomes "\x" and two lowercase
// hex digits. *escaped tells whether anything was escaped; the printed line
// then starts with a backslash. The same escaping serves every text from
// outside in a message: paths, arguments, texts from a report.
QByteArray escapedName(const QByteArray &name, bool *escaped);

// The same escaping of a name for the window's table and message boxes, which
// would otherwise break lines at a separator, reorder text at a bidirectional
// control or drop invalid bytes: what the command line prints, as text.
QString shownName(const QByteArray &name);
QString shownName(const QString &name);
