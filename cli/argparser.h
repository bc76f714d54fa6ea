#pragma once

#include <QByteArray>

#include <vector>

// GNU-style command-line scanning: long options by full name or unique prefix,
// "--name=VALUE" and "--name VALUE", clusters of short options ("-qv", "-vv"),
// short options with an attached or a following value ("-j4", "-j 4"), operands
// anywhere, and "--" ending the options. Arguments stay the bytes they were.
struct OptionDef {
    const char *longName; // without the dashes; null for a short-only option
    char shortName; // 0 for a long-only option
    bool takesValue;
    int id;
    // With takesValue false: a long option that also accepts "--name=VALUE"
    // ("--unlisted" or "--unlisted=warn"); the value is null without one.
    bool valueOptional = false;
};

struct ParsedOption {
    int id;
    QByteArray name; // as the user wrote it, for messages: "--jobs" or "-j"
    QByteArray value;
};

struct ParsedArguments {
    std::vector<ParsedOption> options; // in command-line order
    std::vector<QByteArray> operands;
    QByteArray error; // empty when the arguments were understood
};

// Scans arguments [first, argc) of argv.
ParsedArguments parseArguments(int argc, char **argv, int first, const std::vector<OptionDef> &options);
