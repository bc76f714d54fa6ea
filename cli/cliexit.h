#pragma once

// Exit statuses of the program, as --help and the README list them. When
// several apply, the first of exitPrecedence wins.
enum ExitStatus {
    ExitIntact = 0, // check: every checked file intact; generate: every file listed
    ExitModified = 1, // check: some file modified
    ExitIncomplete = 2, // check: none modified, some not found or in error;
                        // generate: some files could not be read or listed
    ExitFailure = 3, // the run could not be made: options, list, mount, report, output
    ExitNothingChecked = 4, // check: the list held no entry to check, the filters dropped all, or
                            // (--ignore-missing) every checked file was missing
    ExitMalformed = 5, // check --strict: the list has malformed lines
    ExitNotAuthentic = 6, // check: a signature was required and none by a trusted signer holds
    ExitInterrupted = 130, // SIGINT, SIGTERM or SIGHUP
    // The reader of standard output went away: the program ends by SIGPIPE,
    // which a shell reports as this status; the JSON report records it so.
    ExitReaderGone = 141,
};

// The statuses of a check, the most pressing first.
constexpr int exitPrecedence[] = { ExitInterrupted, ExitNotAuthentic, ExitFailure, ExitMalformed,
    ExitNothingChecked, ExitModified, ExitIncomplete, ExitIntact };

// The one of a and b that comes first in exitPrecedence (a status not in it
// ranks as ExitFailure); a when they rank alike.
int morePressingExitStatus(int a, int b);
