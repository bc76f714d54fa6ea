/*
 * Swaps in a message handler that queues Qt's platform messages in file-level state and turns a
 * fatal message into one line and an exit. The destructor first reinstalls the handler the
 * constructor saved, then prints the queue, so nothing can be added to it during printing on that
 * thread.
 */
#include "app/displayguard.h"

#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace
{

QtMessageHandler previousHandler = nullptr;
QByteArray programName;
QStringList held;

void holdPlatformMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        fputs(DisplayGuard::noDisplayLine(programName).constData(), stderr);
        fflush(stderr);
        // _Exit runs no destructors and flushes no streams, so the held messages are dropped and
        // stderr is flushed by hand above. Returning would let Qt abort.
        _Exit(1);
    }
    if (context.category && QByteArray(context.category).startsWith("qt.qpa")) {
        held << qFormatLogMessage(type, context, message);
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

DisplayGuard::DisplayGuard(const QByteArray &program)
{
    programName = program;
    previousHandler = qInstallMessageHandler(holdPlatformMessages);
}

DisplayGuard::~DisplayGuard()
{
    qInstallMessageHandler(previousHandler);
    for (const QString &message : qAsConst(held))
        fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    held.clear();
}

QByteArray DisplayGuard::noDisplayLine(const QByteArray &program)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");
    QByteArray where;
    // QT_QPA_PLATFORM=wayland gives "platform 'wayland'"; unset or "xcb" falls through to DISPLAY.
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        where = "platform '" + platform + "'";
    else if (!display.isEmpty())
        where = "DISPLAY=" + display;
    else
        where = "DISPLAY is not set";
    return program + ": no display could be opened (" + where
        + "); kavu-integrity-cli checks without a window\n";
}
