#pragma once

#include "engine/rundata.h"

#include <QByteArray>

#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

// The mode and owner of listed files, recorded by generate --with-modes as a
// comment line of their own,
//
//     # mode 4755 root:root /usr/bin/passwd
//
// which the window and any older reader skip as a comment, and which names
// its path, so that it stays true wherever sorting, merging or grep move it.

struct RecordedMode {
    mode_t mode = 0; // the permission bits, setuid, setgid and sticky included
    QByteArray owner; // "USER:GROUP"
};

// The comment for a file, with its line feed.
QByteArray modeComment(mode_t mode, const QByteArray &owner, const QByteArray &path);

// Reads a comment line (from its '#'); false when it is no mode comment.
bool parseModeComment(std::string_view comment, RecordedMode *recorded, QByteArray *path);

using RecordedModes = std::unordered_map<std::string, RecordedMode>;

// A listed file whose mode or owner is no longer the recorded one.
struct ModeChange {
    QByteArray path;
    RecordedMode recorded;
    RecordedMode now;
};

// The checked files of records whose mode or owner differs from the recorded
// one, in the records' order; a file that cannot be stat'ed has its outcome
// already (not found, error) and no change of mode.
std::vector<ModeChange> findModeChanges(const IFIList &records, const RecordedModes &recorded);

// "NAME: MODE 0755 -> 4755 setuid" (the bits the list did not record marked)
// and/or "NAME: OWNER root:root -> user:user", each with its line feed, the
// name escaped as the result lines'.
QByteArray modeChangeLines(const ModeChange &change);
