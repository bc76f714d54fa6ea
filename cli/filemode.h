#pragma once

#include <QByteArray>

#include <sys/types.h>

// A file's permission bits as four octal digits ("4755"), setuid, setgid and
// sticky included.
QByteArray modeText(mode_t mode);

// A file's owner as "USER:GROUP" by name, or by number where the system
// knows no name ("1001:1001"): names stay the same across the hosts of a
// list, numbers need not.
QByteArray ownerText(uid_t uid, gid_t gid);

// "setuid", "setgid", "setuid setgid" or empty, for the bits of mode.
QByteArray privilegeBits(mode_t mode);
