/*
 * Holds the fixed help text of the program and of its check, generate and summarize commands, and
 * turns filter lists into printable lines. Each help text is split in two: the head goes before
 * the command or option lines, the tail after them. The exit statuses stand in one macro that the
 * main and check tails take in, while generate and summarize word their own, so a changed status
 * may need an edit in several texts. Nothing here keeps state.
 */
#include "cli/usage.h"

// A macro and not an array, because adjacent string literals are joined at compile time:
// mainUsageTail and checkUsageTail each end in this table and stay one string. The closing order
// settles mixed results: one modified and one missing file give 1, not 2, and malformed lines
// under --strict beside a modified file give 5.
#define EXIT_STATUS_TABLE                                                                                    \
    "Exit status:\n"                                                                                         \
    "  0    check: every checked file is intact; generate: every file was listed\n"                          \
    "  1    check: some file is modified\n"                                                                  \
    "  2    check: no file is modified, but some file is not found or could not\n"                           \
    "       be checked; generate: some file could not be read or listed\n"                                   \
    "  3    the run could not be made: bad options, the list is missing or\n"                                \
    "       unreadable, mounting or unmounting failed, a report or the output\n"                             \
    "       could not be written\n"                                                                          \
    "  4    check: nothing was checked: the list holds no entry, or the filters\n"                           \
    "       dropped every one (with --ignore-missing, also: every file is missing)\n"                        \
    "  5    check --strict: the list has malformed lines\n"                                                  \
    "  6    check: the list's signature was required (a trust anchor is set up,\n"                           \
    "       or --require-signature) and none by a trusted signer holds; nothing\n"                           \
    "       was checked\n"                                                                                   \
    "  130  interrupted by SIGINT (Ctrl-C), SIGTERM or SIGHUP; no report or output\n"                        \
    "       is left half-written and media mounted by the run is unmounted\n"                                \
    "When several apply, the first of 130, 6, 3, 5, 4, 1, 2 is given. A reader of\n"                         \
    "standard output that goes away ends the program quietly by SIGPIPE (141).\n"

// A const array at namespace scope has internal linkage unless it was declared extern before. The
// declarations in the included header are what make these texts visible to other sources. The last
// line is a heading, so the command lines must follow directly.
const char mainUsageHead[] = "Usage: kavu-integrity-cli COMMAND [OPTION]...\n"
                             "Checks the integrity of the installed system's files against a list of\n"
                             "GOST R 34.11-2012 (256-bit) checksums, without a window.\n"
                             "\n"
                             "Commands:\n";

// The leading line feed ends the block of command lines with a blank line.
const char mainUsageTail[] = "\n"
                             "  -h, --help     display this help and exit\n"
                             "  -V, --version  output version information and exit\n"
                             "\n"
                             "Run 'kavu-integrity-cli COMMAND --help' for the options of a command.\n"
                             "\n" EXIT_STATUS_TABLE;

// Ends in a single line feed, unlike the heads of generate and summarize, which end in a blank
// line.
const char checkUsageHead[] = "Usage: kavu-integrity-cli check [OPTION]... [LIST]\n"
                              "Reads a checksum list (MEDIA/gostsums.txt, or the one --list names), drops\n"
                              "the files the filters ignore, checksums every remaining file with all\n"
                              "processors and writes the chosen reports, as the window's Start button does.\n"
                              "Never asks a question (the window's Force mode).\n";

// Backslashes are doubled for the compiler: the four escapes reach the terminal as two
// backslashes, \n, \r and \xNN. The result words and the summary quoted here are what scripts
// match, so they have to stay equal to what check prints.
const char checkUsageTail[]
    = "\n"
      "Standard output gets a line for every file that is not intact, \"NAME:\n"
      "MODIFIED\", \"NAME: NOT FOUND\" or \"NAME: ERROR (reason)\", and at the end the\n"
      "summary \"listed L, dropped D, checked C: I intact, M modified, N not found,\n"
      "E errors, S malformed lines\" (\"1 error\", \"1 malformed line\" for one). A name\n"
      "holding a backslash, a control character or bytes that are not UTF-8 is\n"
      "printed escaped (\\\\, \\n, \\r, \\xNN) on a line that then starts with a\n"
      "backslash. Progress (files and bytes done, rate,\n"
      "time left) is shown on standard error only when it is a terminal, and not\n"
      "with --quiet or --status. Errors go to standard error.\n"
      "\n" EXIT_STATUS_TABLE;

// An entry is one line, so a name with a line break would split into two; that is why such names
// are left out and reported.
const char generateUsageHead[]
    = "Usage: kavu-integrity-cli generate [OPTION]... PATH...\n"
      "Writes a checksum list, in the format check reads, for the regular files\n"
      "under the PATHs: one line \"CHECKSUM PATH\" per file, sorted by path, hashed\n"
      "with all processors.\n"
      "\n"
      "Paths are written as reached from the PATHs given (give absolute PATHs for a\n"
      "list that check can use from any directory). A PATH that is a symbolic link\n"
      "is followed; inside directories a link to a regular file is listed under its\n"
      "own path and no link is followed into a directory. Other entries (FIFOs,\n"
      "sockets, devices) are skipped. Files that cannot be read, and names that a\n"
      "list cannot hold (a line break, or white space at either end), are reported\n"
      "on standard error and left out of the list. The PATH - is standard input,\n"
      "listed as \"CHECKSUM -\" (a file named - is ./-).\n"
      "\n";

// Has its own table because 1, 4, 5 and 6 can only come from check. The meanings of 0, 2, 3 and
// 130 have to agree with EXIT_STATUS_TABLE.
const char generateUsageTail[] = "\n"
                                 "Exit status:\n"
                                 "  0    every file was listed\n"
                                 "  2    some file could not be read or listed: the list holds the others\n"
                                 "  3    the list could not be written, or a bad option was given\n"
                                 "  130  interrupted by SIGINT (Ctrl-C), SIGTERM or SIGHUP; no list is left\n"
                                 "       half-written\n"
                                 "A reader of standard output that goes away ends the program quietly by\n"
                                 "SIGPIPE (141).\n";

const char summarizeUsageHead[]
    = "Usage: kavu-integrity-cli summarize [--html=FILE] REPORT...\n"
      "Reads the JSON reports of 'check --json' of many hosts and prints one table,\n"
      "a row per report: host, time the check started, files listed, checked,\n"
      "intact, modified, not found, errors, duration, exit status and whether the\n"
      "host's list was verified ('signed by SUBJECT', 'not verified', or 'not\n"
      "recorded' by an older check); the totals count the hosts whose list was not\n"
      "verified. Then each\n"
      "host that has something to tell: its status, why a run failed, and its\n"
      "problem files as 'check -v' prints them. A REPORT that is a directory\n"
      "stands for the *.json files in it (not in its subdirectories).\n"
      "\n"
      "Rows are sorted by host; a host name that several reports carry is followed\n"
      "by the report's file. A report that cannot be used (unreadable, not JSON,\n"
      "another format or format version, a field missing or of the wrong type) is\n"
      "named on standard error and listed as an unusable report; the others are\n"
      "summarized all the same. Reports that are one run (the same runId, given by\n"
      "'check --run-id', or the same bytes) are named on standard error and in a\n"
      "section before the hosts': at most one of them is its host's own report.\n"
      "\n";

// The order is that of EXIT_STATUS_TABLE without 130: a report of an interrupted run counts as 3,
// and 130 is kept for an interruption of summarize itself. Reports with 0, 2 and 1 thus give 1,
// and one unusable report among them gives 3.
const char summarizeUsageTail[]
    = "\n"
      "Exit status: the worst of the reports' exit statuses, by the precedence a\n"
      "single check gives them: 6, 3 (also an interrupted run, an unusable report\n"
      "or reports that are one run), 5, 4, 1, 2, then 0. It is 3 as well when no\n"
      "report is found, the page cannot be written or a bad option is given, and\n"
      "130 when interrupted.\n";

// Patterns are written as they stand, duplicates included, all force lines before the ignore
// lines. Force "/bin/.*" with ignore "/etc/.*" gives "force /bin/.*", then "ignore /etc/.*", each
// with its line feed; two empty lists give an empty text.
QByteArray filterListsText(const QStringList &force, const QStringList &ignore)
{
    QByteArray text;
    for (const QString &pattern : force)
        text += "force " + pattern.toUtf8() + '\n';
    for (const QString &pattern : ignore)
        text += "ignore " + pattern.toUtf8() + '\n';
    return text;
}
