#pragma once

#include <QByteArray>

// A file name as the command line prints it (result lines, syslog): a name that
// holds nothing a terminal could take for a command is printed as it is. Any
// other is escaped reversibly, as the coreutils sum tools do: a backslash
// becomes "\\", a line break "\n", a carriage return "\r", and every other
// control character (C0, DEL, C1) and every byte that is not part of valid
// UTF-8 becomes "\x" and two lowercase hex digits. *escaped tells whether
// anything was escaped; the printed line then starts with a backslash.
QByteArray escapedName(const QByteArray &name, bool *escaped);

// True when text is well-formed UTF-8.
bool isValidUtf8(const QByteArray &text);
