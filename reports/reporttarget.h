#pragma once

// Whether a report could be written at target as ReplacingFile would write it,
// found out without creating or changing anything, so that a run can refuse
// at once a report it could only fail to write at its end: 0 when it looks
// writable, else the errno the open would most likely fail with (ENOENT for a
// missing directory, EACCES, EROFS, EISDIR, ENOTDIR). A report that passes may
// still fail later (a full disk, the directory changed meanwhile).
int reportTargetProblem(const char *target);
