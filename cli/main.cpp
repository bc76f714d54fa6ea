// kavu-integrity-cli: the integrity check without a window, for servers, cron
// and ssh sessions.
#include "cli/checkcommand.h"
#include "cli/cliexit.h"
#include "cli/commandoptions.h"
#include "cli/generatecommand.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/standardoutput.h"
#include "cli/summarizecommand.h"
#include "cli/usage.h"
#include "engine/standardstreams.h"
#include "engine/threadwake.h"
#include "version.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <new>

namespace
{

// A top-level long option as the user wrote it: its full name or a prefix
// that only it has, as inside the commands.
bool isTopLevel(const QByteArray &argument, const char *name)
{
    static const char *const names[] = { "help", "version" };
    if (!argument.startsWith("--") || argument.size() == 2)
        return false;
    const QByteArray written = argument.mid(2);
    int matching = 0;
    for (const char *candidate : names)
        matching += QByteArray(candidate).startsWith(written) ? 1 : 0;
    return matching == 1 && QByteArray(name).startsWith(written);
}

int printVersion()
{
    printf("%s %s\n", programName, KAVU_VERSION);
    return ExitIntact;
}

int run(int argc, char **argv)
{
    installInterruptHandlers();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(programName));
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVU_VERSION));

    if (argc < 2)
        return usageError("no command given", nullptr);
    const QByteArray command(argv[1]);
    if (isTopLevel(command, "help") || command == "-h" || command == "help") {
        fputs(mainUsage, stdout);
        return ExitIntact;
    }
    if (isTopLevel(command, "version") || command == "-V")
        return printVersion();
    if (command == "check") {
        CheckOptions options;
        const QByteArray error = parseCheckOptions(argc, argv, 2, &options);
        if (!error.isEmpty())
            return usageError(error, "check");
        if (options.help) {
            fputs(checkUsage, stdout);
            return ExitIntact;
        }
        if (options.version)
            return printVersion();
        if (options.showFilters) {
            fputs(builtInFiltersText().constData(), stdout);
            return ExitIntact;
        }
        return runCheck(options);
    }
    if (command == "generate") {
        GenerateOptions options;
        const QByteArray error = parseGenerateOptions(argc, argv, 2, &options);
        if (!error.isEmpty())
            return usageError(error, "generate");
        if (options.help) {
            fputs(generateUsage, stdout);
            return ExitIntact;
        }
        if (options.version)
            return printVersion();
        return runGenerate(options);
    }
    if (command == "summarize") {
        SummarizeOptions options;
        const QByteArray error = parseSummarizeOptions(argc, argv, 2, &options);
        if (!error.isEmpty())
            return usageError(error, "summarize");
        if (options.help) {
            fputs(summarizeUsage, stdout);
            return ExitIntact;
        }
        if (options.version)
            return printVersion();
        return runSummarize(options);
    }
    if (command.startsWith('-'))
        return usageError("unrecognized option " + quoted(command), nullptr);
    return usageError("unknown command " + quoted(command), nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    openClosedStandardStreams(); // before anything opens a descriptor
    blockWakeSignal(); // before any thread starts
    // A write past the file-size limit then fails with EFBIG, and the report or
    // list is refused like any other that cannot be written, its temporary file
    // removed, instead of the process being killed half way through.
    signal(SIGXFSZ, SIG_IGN);
    try {
        const int status = run(argc, argv);
        if (readerWentAway())
            endByBrokenPipe();
        return status;
    } catch (const std::bad_alloc &) {
        complain("out of memory");
        return ExitFailure;
    }
}
