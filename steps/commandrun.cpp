#include "steps/commandrun.h"

#include "app/mainwindow.h"
#include "engine/list/listpaths.h"
#include "engine/system/terminalescape.h"
#include "steps/stepending.h"

#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QStringList>
#include <QTextCodec>

CommandRun::CommandRun(QObject *step, QProcess &process, QEventLoop &loop, QString &errorText)
    : step(step)
    , process(process)
    , loop(loop)
    , errorText(errorText)
    , waitEnded(false)
    , waitResult(0)
{
}

// A crashed command reports its error and then its finish; the last report
// decides the result. The flag covers a report that arrives before the loop
// has been entered (a command that cannot start), which QEventLoop::exec
// would otherwise forget.
void CommandRun::end(int result)
{
    waitEnded = true;
    waitResult = result;
    loop.exit(result);
}

int CommandRun::run(const QString &program, const QString &mediaPoint)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The slots are each step's own, found by the names both steps declare.
    QObject::connect(&process, SIGNAL(finished(int, QProcess::ExitStatus)), step,
        SLOT(processFinished(int, QProcess::ExitStatus)), Qt::DirectConnection);
    QObject::connect(&process, SIGNAL(errorOccurred(QProcess::ProcessError)), step,
        SLOT(processError(QProcess::ProcessError)), Qt::DirectConnection);
    errorText = QString();
    waitEnded = false;
    waitResult = 0;

    process.start(program, { mediaCommandArgument(mediaPoint) }, QIODevice::ReadWrite);
    if (!waitEnded)
        loop.exec();
    // The loop also ends when the application quits during the command (the
    // window closed, a signal). The command still runs to its end, for a
    // bounded time: a mount it made is then undone by the unmount step, where
    // killing it could leave the media mounted without the run knowing. Only a
    // command that does not end in time is killed; either way it counts as a
    // failure unless it ended well.
    if (!waitEnded)
        process.waitForFinished(commandQuitWaitMs);
    if (!waitEnded) {
        process.kill();
        process.waitForFinished();
        if (!waitEnded)
            end(1);
    }
    return waitResult;
}

void CommandRun::reportFailure(
    MainWindow *window, const QString &checkFailedText, const QString &unknownErrorText)
{
    if (errorText.isNull()) {
        const QTextCodec *codec = QTextCodec::codecForLocale();
        if (codec) {
            // The command's lines name the media point: escaped as names are, line by line.
            QStringList lines;
            for (const QString &line : codec->toUnicode(process.readAll()).split(QLatin1Char('\n')))
                lines << shownName(line);
            errorText = lines.join(QLatin1Char('\n'));
        } else {
            errorText = unknownErrorText;
        }
    }
    // The command's message is its own text. The cannot-execute texts keep
    // their tags as they stand, as they have always shown: Qt looks for markup
    // in the first line only, and that line never held any.
    stepFailed(window, checkFailedText, QStringLiteral("\n%1").arg(errorText));
}
