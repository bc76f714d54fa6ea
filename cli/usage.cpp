#include "cli/usage.h"

#include "engine/defaultfilters.h"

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
    "  130  interrupted by SIGINT (Ctrl-C), SIGTERM or SIGHUP; no report or output\n"                        \
    "       is left half-written and media mounted by the run is unmounted\n"                                \
    "When several apply, the first of 130, 3, 5, 4, 1, 2 is given. A reader of\n"                            \
    "standard output that goes away ends the program quietly by SIGPIPE (141).\n"

const char mainUsage[] = "Usage: kavu-integrity-cli COMMAND [OPTION]...\n"
                         "Checks the integrity of the installed system's files against a list of\n"
                         "GOST R 34.11-2012 (256-bit) checksums, without a window.\n"
                         "\n"
                         "Commands:\n"
                         "  check      verify the files of the checksum list on the media point\n"
                         "  generate   write a checksum list for the files under the given paths\n"
                         "  summarize  print one table of many hosts' JSON reports of check\n"
                         "\n"
                         "  -h, --help     display this help and exit\n"
                         "  -V, --version  output version information and exit\n"
                         "\n"
                         "Run 'kavu-integrity-cli COMMAND --help' for the options of a command.\n"
                         "\n" EXIT_STATUS_TABLE;

const char checkUsage[]
    = "Usage: kavu-integrity-cli check [OPTION]... [LIST]\n"
      "Reads a checksum list (MEDIA/gostsums.txt, or the one --list names), drops\n"
      "the files the filters ignore, checksums every remaining file with all\n"
      "processors and writes the chosen reports, as the window's Start button does.\n"
      "Never asks a question (the window's Force mode).\n"
      "\n"
      "The list:\n"
      "      --list=FILE        read the checksum list FILE ('-': standard input; a\n"
      "                         FIFO or a pipe, such as <(cmd), too); a LIST operand\n"
      "                         is the same\n"
      "      --media=DIR        read DIR/gostsums.txt (default: /media/cdrom)\n"
      "      --mount            run 'mount DIR' before reading the list and\n"
      "                         'umount DIR' right after it, whether or not the\n"
      "                         list could be read (not with --list)\n"
      "  -w, --warn             name every malformed line of the list on standard\n"
      "                         error: LIST:LINE: skipped: REASON, and every line\n"
      "                         whose checksum is not 64 lowercase hex digits\n"
      "      --strict           fail with status 5 when the list has malformed lines\n"
      "                         or checksums\n"
      "      --ignore-missing   leave files not found out of the lines, the system\n"
      "                         log and the verdict\n"
      "\n"
      "Beside the list:\n"
      "      --unlisted[=warn]  read every directory that holds a listed file and\n"
      "                         report what the list does not name and the filters\n"
      "                         keep: \"NAME: UNLISTED\" (\"UNLISTED setuid\", a kind\n"
      "                         in parentheses, a directory once with the number of\n"
      "                         files below), \"NAME: NOT READ (reason)\" for a\n"
      "                         directory that cannot be read; they fail the check\n"
      "                         (status 1, 2 for a directory not read) unless =warn\n"
      "\n"
      "Filters: a file is dropped when an ignore pattern matches its whole path and\n"
      "no force pattern does. The lists start as the built-in default lists, the\n"
      "same whoever runs the check.\n"
      "      --window-filters   start from the window's saved lists instead\n"
      "      --force=RE         use RE as a force pattern; repeatable; the patterns\n"
      "                         given REPLACE the force list started from\n"
      "      --ignore=RE        the same for the ignore list\n"
      "      --add-force=RE     add RE to the force list in effect; repeatable\n"
      "      --add-ignore=RE    add RE to the ignore list in effect; repeatable\n"
      "      --no-filters       start from two empty lists\n"
      "      --show-filters     print the built-in lists (\"force RE\" and \"ignore RE\"\n"
      "                         lines) and exit; standard error tells how many\n"
      "                         listed files the built-in ignore list dropped\n"
      "\n"
      "Reports (an existing file is replaced only once its new report is complete):\n"
      "      --txt=FILE         write the text report to FILE, as the window does\n"
      "      --html=FILE        write the HTML report to FILE, as the window does\n"
      "      --xml=FILE         write the XML report to FILE, as the window does\n"
      "      --json=FILE        write the results as one JSON document to FILE, also\n"
      "                         when the run fails ('-': standard output, which then\n"
      "                         holds the document alone)\n"
      "      --run-id=ID        write ID into the JSON report as its runId: an\n"
      "                         identifier of this one run, for the caller to find\n"
      "                         its own report again (UTF-8 text without control\n"
      "                         characters, at most 1024 bytes)\n"
      "      --syslog           send the summary and the problem lines to syslog\n"
      "\n"
      "Output:\n"
      "  -v, --verbose          also print a line for every intact file; -vv is the\n"
      "                         same; with --json, list the intact files there too\n"
      "  -q, --quiet            print only the lines of the files not intact\n"
      "      --status           print nothing: the exit status tells\n"
      "  -j, --jobs=N           check with N workers, 1 to 1024 (default: one per\n"
      "                         processor this process may run on, as nproc\n"
      "                         counts them; the window counts the machine's)\n"
      "  -h, --help             display this help and exit\n"
      "      --version          output version information and exit\n"
      "\n"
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

const char generateUsage[] = "Usage: kavu-integrity-cli generate [OPTION]... PATH...\n"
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
                             "on standard error and left out of the list.\n"
                             "\n"
                             "  -o, --output=FILE      write the list to FILE, replacing it only once the\n"
                             "                         list is complete ('-' or none: standard output)\n"
                             "  -j, --jobs=N           hash with N workers, 1 to 1024 (default: one per\n"
                             "                         processor this process may run on, as nproc\n"
                             "                         counts them)\n"
                             "  -h, --help             display this help and exit\n"
                             "      --version          output version information and exit\n"
                             "\n"
                             "Exit status:\n"
                             "  0    every file was listed\n"
                             "  2    some file could not be read or listed: the list holds the others\n"
                             "  3    the list could not be written, or a bad option was given\n"
                             "  130  interrupted by SIGINT (Ctrl-C), SIGTERM or SIGHUP; no list is left\n"
                             "       half-written\n"
                             "A reader of standard output that goes away ends the program quietly by\n"
                             "SIGPIPE (141).\n";

const char summarizeUsage[] = "Usage: kavu-integrity-cli summarize [--html=FILE] REPORT...\n"
                              "Reads the JSON reports of 'check --json' of many hosts and prints one table,\n"
                              "a row per report: host, time the check started, files listed, checked,\n"
                              "intact, modified, not found, errors, duration and exit status. Then each\n"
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
                              "\n"
                              "      --html=FILE        also write the table and the problem files to FILE\n"
                              "                         as an HTML page\n"
                              "  -h, --help             display this help and exit\n"
                              "      --version          output version information and exit\n"
                              "\n"
                              "Exit status: the worst of the reports' exit statuses, by the precedence a\n"
                              "single check gives them: 3 (also an interrupted run, an unusable report or\n"
                              "reports that are one run), 5, 4, 1, 2, then 0. It is 3 as well when no\n"
                              "report is found, the page cannot be written or a bad option is given, and\n"
                              "130 when interrupted.\n";

QByteArray builtInFiltersText()
{
    QByteArray text;
    for (const QString &pattern : defaultForceList())
        text += "force " + pattern.toUtf8() + '\n';
    for (const QString &pattern : defaultIgnoreList())
        text += "ignore " + pattern.toUtf8() + '\n';
    return text;
}
