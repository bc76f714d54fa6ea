/*
 * Shows how a step ended in the status label, with a box for failures but none for an abort, and
 * returns false so that execute() can return the call directly.
 */
#include "steps/stepending.h"

#include "app/mainwindow.h"
#include "steps/plainmessagebox.h"

#include <QCoreApplication>
#include <QLabel>

bool stepFailed(MainWindow *window, const QString &text, const QString &details)
{
    // Set before the box, which blocks until it is answered.
    window->statusLabel->setText(text);
    showPlainMessage(QMessageBox::Critical, window, details.isEmpty() ? text : text + details);
    return false;
}

bool stepOutOfMemory(MainWindow *window, const char *context)
{
    return stepFailed(window, QCoreApplication::translate(context, "Check failed: out of memory"));
}

bool stepAborted(MainWindow *window, const char *context)
{
    // Published texts: kept byte for byte, misspellings included.
    window->statusLabel->setText(QCoreApplication::translate(context, "Verifycation aborted by user"));
    return false;
}

void leaveStuckThreads(MainWindow *window)
{
    window->exitLeavingStuckThreads();
}
