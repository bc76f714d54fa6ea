#pragma once

#include "cli/commandoptions.h"

#include <QByteArray>

#include <cstdint>

// The counts of one check, as the summary line, the JSON report and the exit
// status use them.
struct RunSummary {
    uint64_t listed = 0; // records the list gave (one per path)
    uint64_t dropped = 0; // of them, dropped by the filters
    uint64_t checked = 0; // of the rest, checked
    uint64_t intact = 0;
    uint64_t modified = 0;
    uint64_t notFound = 0;
    uint64_t errors = 0;
    uint64_t malformedLines = 0; // lines of the list skipped as malformed
    uint64_t malformedSums = 0; // entries whose checksum is not 64 lowercase hexadecimal digits
    // "list not verified" or "list signed by SUBJECT": ends the summary line when given.
    QByteArray listSignature {};
    // check --unlisted: whether it looked, what it found beside the listed
    // files, and the directories of listed files it could not read.
    bool unlistedSought = false;
    uint64_t unlisted = 0;
    uint64_t directoriesNotRead = 0;
    // A list with modes (generate --with-modes): the listed files whose mode
    // or owner changed.
    bool modesRecorded = false;
    uint64_t modeChanges = 0;
};

// The counts of the run data once the workers have ended; listed and
// malformedLines and malformedSums come from the loading.
RunSummary summaryOfRun(uint64_t listed, uint64_t malformedLines, uint64_t malformedSums);

// "listed L, dropped D, checked C: I intact, M modified, N not found, E errors,
// S malformed lines"; ", U unlisted" (and ", R directories not read" when
// there are) with --unlisted; then "; " and listSignature when given, and a
// line break.
QByteArray summaryLine(const RunSummary &summary);

// The exit status of a check that ran to its end (ExitFailure and
// ExitInterrupted are decided by the caller).
int checkVerdict(const RunSummary &summary, const CheckOptions &options);
