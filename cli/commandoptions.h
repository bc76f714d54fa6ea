#pragma once

#include "reports/reportkinds.h"

#include <QByteArray>
#include <QStringList>

#include <vector>

// Most workers a run may be given; more would only cost memory and threads.
constexpr int maxJobs = 1024;
// Longest --run-id, in bytes: room for an inventory name, a time and a random part.
constexpr int maxRunIdSize = 1024;

// What a check prints on standard output.
enum class Printing {
    Status, // nothing: the exit status only
    Quiet, // a line per file that is not intact
    Normal, // those lines and the summary
    Verbose, // a line per file and the summary
};

// What check --unlisted does with the entries the list does not know.
enum class UnlistedMode {
    Off, // not looked for
    Fail, // --unlisted: reported, and they fail the check as changes do
    Warn, // --unlisted=warn: reported only
};

struct CheckOptions {
    QByteArray media; // null: /media/cdrom
    QByteArray list; // null: MEDIA/gostsums.txt; "-": standard input
    bool mount = false;
    bool windowFilters = false; // start from the window's saved lists, not the built-in ones
    bool noFilters = false;
    bool showFilters = false; // print the built-in lists and stop
    bool forceGiven = false; // --force given: its patterns replace the force list
    bool ignoreGiven = false;
    QStringList force;
    QStringList ignore;
    QStringList addForce; // appended to the force list in effect
    QStringList addIgnore;
    QByteArray reports[reportKindCount]; // by kind (--txt, --html, --xml); null: no such report
    QByteArray json; // null: none; "-": standard output
    QByteArray runId; // null: none; written into the JSON report
    QByteArray events; // null: none; "-": standard output; else a file appended to
    int jobs = 0; // 0: one worker per processor, as the window
    Printing printing = Printing::Normal;
    bool listIntact = false; // -v: the JSON report lists the intact files too
    bool warn = false; // name every malformed line, and link intact only by its target, on standard error
    bool strict = false; // malformed lines fail the check
    bool ignoreMissing = false; // files not found leave the verdict alone
    bool syslog = false; // the summary and the problem lines to syslog as well
    // The list's signature (signing/verifiedlist.h).
    std::vector<QByteArray> trust; // --trust: these anchors instead of the system's
    bool requireSignature = false;
    UnlistedMode unlisted = UnlistedMode::Off;
    bool help = false;
    bool version = false;
};

struct GenerateOptions {
    QByteArray output; // null or "-": standard output
    int jobs = 0;
    std::vector<QByteArray> paths;
    bool withModes = false; // a "# mode 4755 root:root PATH" comment before each entry
    // --sign-with: the private key and the certificate (empty: in the key's
    // file) that sign the list in OUTPUT.p7s; signKey null: not signed.
    QByteArray signKey;
    QByteArray signCertificate;
    bool help = false;
    bool version = false;
};

// Both return an empty text when the arguments [first, argc) are understood,
// otherwise the complaint, without the program's name.
QByteArray parseCheckOptions(int argc, char **argv, int first, CheckOptions *options);
QByteArray parseGenerateOptions(int argc, char **argv, int first, GenerateOptions *options);

// The options' part of each command's --help, from the same rows as the parsing.
QByteArray checkOptionsHelp();
QByteArray generateOptionsHelp();

// The filter lists a check uses, starting from the given lists (the built-in
// or the window's saved ones).
void effectiveFilters(const CheckOptions &options, const QStringList &startForce,
    const QStringList &startIgnore, QStringList *force, QStringList *ignore);
