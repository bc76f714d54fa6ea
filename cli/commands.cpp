/*
 * Ties each command's name, help text and entry function together in one table that both the
 * lookup and the main help walk. Every row's main goes through commandMain, which parses the
 * arguments into the command's own options type, answers help and version requests, and only then
 * calls the command's run function.
 */
#include "cli/commands.h"

#include "cli/checkcommand.h"
#include "cli/cliexit.h"
#include "cli/commandoptions.h"
#include "cli/fleet/summarizecommand.h"
#include "cli/generatecommand.h"
#include "cli/messages.h"
#include "cli/usage.h"
#include "version.h"

#include <cstdio>

namespace
{

// The column at which the main --help starts a command's line.
constexpr int summaryColumn = 13;

// One command's way from its arguments to its exit status.
template <class Options>
int commandMain(const char *name, int argc, char **argv, QByteArray (*parse)(int, char **, int, Options *),
    QByteArray (*usage)(), int (*run)(const Options &))
{
    Options options;
    // Parsing starts at 2 because argv[0] is the program and argv[1] the command's name. A
    // complaint is answered before help or version is looked at.
    const QByteArray error = parse(argc, argv, 2, &options);
    if (!error.isEmpty())
        return usageError(error, name);
    if (options.help) {
        fputs(usage().constData(), stdout);
        return ExitIntact;
    }
    if (options.version)
        return printVersion();
    return run(options);
}

QByteArray checkUsage()
{
    return checkUsageHead + checkOptionsHelp() + checkUsageTail;
}

QByteArray generateUsage()
{
    return generateUsageHead + generateOptionsHelp() + generateUsageTail;
}

QByteArray summarizeUsage()
{
    return summarizeUsageHead + summarizeOptionsHelp() + summarizeUsageTail;
}

} // namespace

// The lambdas capture nothing, so they convert to the plain function pointers that Command holds.
const Command commands[3] = {
    { "check", "verify the files of the checksum list on the media point", checkUsage,
        [](int argc, char **argv) {
            return commandMain("check", argc, argv, parseCheckOptions, checkUsage, runCheck);
        } },
    { "generate", "write a checksum list for the files under the given paths", generateUsage,
        [](int argc, char **argv) {
            return commandMain("generate", argc, argv, parseGenerateOptions, generateUsage, runGenerate);
        } },
    { "summarize", "print one table of many hosts' JSON reports of check", summarizeUsage,
        [](int argc, char **argv) {
            return commandMain("summarize", argc, argv, parseSummarizeOptions, summarizeUsage, runSummarize);
        } },
};

const Command *commandNamed(const QByteArray &name)
{
    for (const Command &command : commands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

QByteArray mainUsage()
{
    QByteArray text = mainUsageHead;
    // "  check" has 7 characters and is padded to 12; the space after it makes 13, so the
    // summaries line up. leftJustified does not cut, so a name longer than 10 characters would
    // push its summary to the right.
    for (const Command &command : commands)
        text += ("  " + QByteArray(command.name)).leftJustified(summaryColumn - 1) + ' ' + command.summary
            + '\n';
    return text + mainUsageTail;
}

int printVersion()
{
    printf("%s %s\n", programName, KAVU_VERSION);
    return ExitIntact;
}
