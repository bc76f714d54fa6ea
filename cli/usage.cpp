#include "cli/usage.h"

#define EXIT_STATUS_TABLE                                                                                    \
    "Exit status:\n"                                                                                         \
    "  0    check: every checked file is intact; generate: every file was listed\n"                          \
    "  1    check: some file is modified\n"                                                                  \
    "  2    check: no file is modified, but some file is not found or could not\n"                           \
    "       be checked; generate: some file could not be read or listed\n"                                   \
    "  3    the run could not be made: bad options, the list is missing or\n"                                \
    "       unreadable, mounting or unmounting failed, a report or the output\n"                             \
    "       could not be written\n"                                                                          \
    "  130  interrupted by SIGINT (Ctrl-C) or SIGTERM; no report or output is\n"                             \
    "       left half-written and media mounted by the run is unmounted\n"

const char mainUsage[] = "Usage: kavu-integrity-cli COMMAND [OPTION]...\n"
                         "Checks the integrity of the installed system's files against a list of\n"
                         "GOST R 34.11-2012 (256-bit) checksums, without a window.\n"
                         "\n"
                         "Commands:\n"
                         "  check      verify the files of the checksum list on the media point\n"
                         "  generate   write a checksum list for the files under the given paths\n"
                         "\n"
                         "  -h, --help     display this help and exit\n"
                         "  -V, --version  output version information and exit\n"
                         "\n"
                         "Run 'kavu-integrity-cli COMMAND --help' for the options of a command.\n"
                         "\n" EXIT_STATUS_TABLE;

const char checkUsage[] = "Usage: kavu-integrity-cli check [OPTION]...\n"
                          "Reads MEDIA/gostsums.txt, drops the files the filters ignore, checksums every\n"
                          "remaining file with all processors and writes the chosen reports, as the\n"
                          "window's Start button does. Never asks a question (the window's Force mode).\n"
                          "\n"
                          "      --media=DIR        the media point holding gostsums.txt (default: the\n"
                          "                         window's saved media point, else /media/cdrom)\n"
                          "      --mount            run 'mount DIR' before reading the list and\n"
                          "                         'umount DIR' right after it, whether or not the\n"
                          "                         list could be read\n"
                          "\n"
                          "Filters: a file is dropped when an ignore pattern matches its whole path and\n"
                          "no force pattern does. The lists start as the window's saved lists (its\n"
                          "default lists when none are saved).\n"
                          "      --force=RE         use RE as a force pattern; repeatable; the patterns\n"
                          "                         given REPLACE the saved force list\n"
                          "      --ignore=RE        the same for the ignore list\n"
                          "      --add-force=RE     add RE to the force list in effect; repeatable\n"
                          "      --add-ignore=RE    add RE to the ignore list in effect; repeatable\n"
                          "      --no-filters       start from two empty lists instead of the saved ones\n"
                          "\n"
                          "Reports (written as the window writes them; an existing file is replaced\n"
                          "only once its new report is complete):\n"
                          "      --txt=FILE         write the text report to FILE\n"
                          "      --html=FILE        write the HTML report to FILE\n"
                          "      --xml=FILE         write the XML report to FILE\n"
                          "\n"
                          "  -j, --jobs=N           check with N workers, 1 to 1024 (default: one per\n"
                          "                         processor, as the window)\n"
                          "  -q, --quiet            print no summary and no progress; only errors\n"
                          "  -v, --verbose          print a line for every file that is not intact;\n"
                          "                         twice (-vv): a line for every file\n"
                          "  -h, --help             display this help and exit\n"
                          "\n"
                          "Output: lines for files (-v) and the summary line \"checked N files: X intact,\n"
                          "Y modified, Z not found, W errors\" go to standard output. Progress (files\n"
                          "and bytes done, rate, time left) is shown on standard error only when it is\n"
                          "a terminal. Errors go to standard error.\n"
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
                             "                         list is complete (default: standard output)\n"
                             "  -j, --jobs=N           hash with N workers, 1 to 1024 (default: one per\n"
                             "                         processor)\n"
                             "  -h, --help             display this help and exit\n"
                             "\n" EXIT_STATUS_TABLE;
