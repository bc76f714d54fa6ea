#pragma once

#include <QByteArray>
#include <QStringList>

#include <vector>

// Most workers a run may be given; more would only cost memory and threads.
constexpr int maxJobs = 1024;

struct CheckOptions {
    QByteArray media; // null: the media point of the window's saved settings
    bool mount = false;
    bool noFilters = false;
    bool forceGiven = false; // --force given: its patterns replace the force list
    bool ignoreGiven = false;
    QStringList force;
    QStringList ignore;
    QStringList addForce; // appended to the force list in effect
    QStringList addIgnore;
    QByteArray txt; // null: no such report
    QByteArray html;
    QByteArray xml;
    int jobs = 0; // 0: one worker per processor, as the window
    int verbosity = 0; // -1 quiet, 1 one line per file not intact, 2 one line per file
    bool help = false;
};

struct GenerateOptions {
    QByteArray output; // null: standard output
    int jobs = 0;
    std::vector<QByteArray> paths;
    bool help = false;
};

// Both return an empty text when the arguments [first, argc) are understood,
// otherwise the complaint, without the program's name.
QByteArray parseCheckOptions(int argc, char **argv, int first, CheckOptions *options);
QByteArray parseGenerateOptions(int argc, char **argv, int first, GenerateOptions *options);

// The filter lists a check uses, from the lists of the saved settings.
void effectiveFilters(const CheckOptions &options, const QStringList &savedForce,
    const QStringList &savedIgnore, QStringList *force, QStringList *ignore);
