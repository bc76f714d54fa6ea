#pragma once

#include <QString>

class MainWindow;

// How a step of a run ends, the same for every step. Each returns false: the
// value a step's execute() returns to end the chain. A text is translated in
// the context of the step (or window) it is the text of.

// A failure: its text in the status label and in a critical message box,
// which adds the details when there are (the box shows its text as it
// stands).
bool stepFailed(MainWindow *window, const QString &text, const QString &details = QString());
// "Check failed: out of memory", translated in context.
bool stepOutOfMemory(MainWindow *window, const char *context);
// An abort by the user: the status label says so.
bool stepAborted(MainWindow *window, const char *context);

// How long a quitting program waits for a step's threads to end after its
// loop ended for the quit.
constexpr int quitWaitMs = 2000;

// Ends the program and leaves the threads that did not end
// (MainWindow::exitLeavingStuckThreads).
void leaveStuckThreads(MainWindow *window);

// The end of a step whose loop ended for a quit: waitFor(quitWaitMs) waits
// for its threads and says whether they ended; when they did not, the program
// ends and leaves them.
template <typename WaitFor> void endAfterQuit(MainWindow *window, WaitFor waitFor)
{
    if (!waitFor(quitWaitMs))
        leaveStuckThreads(window);
}
