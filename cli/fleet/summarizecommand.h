#pragma once

#include <QByteArray>

#include <vector>

struct SummarizeOptions {
    std::vector<QByteArray> reports; // report files and directories of them
    QByteArray html; // null: no page
    bool help = false;
    bool version = false;
};

// An empty text when the arguments [first, argc) are understood, otherwise the
// complaint, without the program's name.
QByteArray parseSummarizeOptions(int argc, char **argv, int first, SummarizeOptions *options);

// The options' part of --help, from the same rows as the parsing.
QByteArray summarizeOptionsHelp();

// Reads the reports, prints the fleet table and the problem lines, writes the
// page; returns the exit status (fleetsummary.h).
int runSummarize(const SummarizeOptions &options);
