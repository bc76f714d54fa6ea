#include "steps/commandtask.h"

#include "app/mainwindow.h"
#include "app/plainmessagebox.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextCodec>

CommandTask::CommandTask(MainWindow *window)
    : QObject(nullptr)
    , Task(window)
    , waitEnded(false)
    , waitResult(0)
{
}

CommandTask::~CommandTask() = default;

void CommandTask::abort()
{
    process.terminate();
}

void CommandTask::processFinished(int exitCode, QProcess::ExitStatus)
{
    endWait(exitCode);
}

void CommandTask::processError(QProcess::ProcessError)
{
    errorText = cannotExecuteText();
    endWait(1);
}

// A crashed command reports its error and then its finish; the last report
// decides the result. The flag covers a report that arrives before the loop
// has been entered, which QEventLoop::exec would otherwise forget.
void CommandTask::endWait(int result)
{
    waitEnded = true;
    waitResult = result;
    loop.exit(result);
}

int CommandTask::runCommand(const QString &program, const QString &mediaPoint)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        &CommandTask::processFinished, Qt::DirectConnection);
    connect(&process, &QProcess::errorOccurred, this, &CommandTask::processError, Qt::DirectConnection);
    errorText = QString();
    waitEnded = false;
    waitResult = 0;

    process.start(program, { mediaPoint }, QIODevice::ReadWrite);
    if (!waitEnded)
        loop.exec();
    // The loop also ends when the application quits during the command. A
    // command that must not be cut short (the unmount) still runs to its end,
    // for a bounded time; any other is stopped, and either counts as a failure
    // unless it ended well.
    if (!waitEnded && finishesWhenQuitting())
        process.waitForFinished(quitWaitMs);
    if (!waitEnded) {
        process.kill();
        process.waitForFinished();
        if (!waitEnded)
            endWait(1);
    }
    return waitResult;
}

void CommandTask::reportFailure(const QString &checkFailedText, const QString &unknownErrorText)
{
    if (errorText.isNull()) {
        const QTextCodec *codec = QTextCodec::codecForLocale();
        errorText = codec ? codec->toUnicode(process.readAll()) : unknownErrorText;
    }
    window->statusLabel->setText(checkFailedText);
    // The command's message is its own text. The cannot-execute texts keep
    // their tags as they stand, as they have always shown: Qt looks for markup
    // in the first line only, and that line never held any.
    showPlainMessage(QMessageBox::Critical, window, checkFailedText + QStringLiteral("\n%1").arg(errorText));
}
