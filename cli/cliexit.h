#pragma once

// Exit statuses of the program, as --help and the README list them. When
// several apply, the one listed first here wins (after 130 and 3).
enum ExitStatus {
    ExitIntact = 0, // check: every checked file intact; generate: every file listed
    ExitModified = 1, // check: some file modified
    ExitIncomplete = 2, // check: none modified, some not found or in error;
                        // generate: some files could not be read or listed
    ExitFailure = 3, // the run could not be made: options, list, mount, report, output
    ExitNothingChecked = 4, // check: the list held no entry to check, or the filters dropped all
    ExitMalformed = 5, // check --strict: the list has malformed lines
    ExitInterrupted = 130, // SIGINT, SIGTERM or SIGHUP
};
