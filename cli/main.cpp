// kavu-integrity-cli: the integrity check without a window, for servers, cron
// and ssh sessions.
#include "cli/cliexit.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/standardoutput.h"
#include "cli/usage.h"
#include "engine/system/standardstreams.h"
#include "engine/system/threadwake.h"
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

int run(int argc, char **argv)
{
    installInterruptHandlers();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(programName));
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVU_VERSION));

    if (argc < 2)
        return usageError("no command given", nullptr);
    const QByteArray name(argv[1]);
    if (isTopLevel(name, "help") || name == "-h" || name == "help") {
        fputs(mainUsage().constData(), stdout);
        return ExitIntact;
    }
    if (isTopLevel(name, "version") || name == "-V")
        return printVersion();
    if (const Command *command = commandNamed(name))
        return command->main(argc, argv);
    if (name.startsWith('-'))
        return usageError("unrecognized option " + quoted(name), nullptr);
    return usageError("unknown command " + quoted(name), nullptr);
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
