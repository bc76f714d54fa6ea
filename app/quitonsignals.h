#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// Ends the program as File > Exit does when SIGTERM, SIGHUP or SIGINT arrives
// (a shutdown, a closed session, Ctrl-C in the starting terminal): a run in
// progress is aborted as on a quit, the media unmounted, no report left half
// written, and the settings saved. The handlers only write the signal's
// number into a pipe; the window is closed on the GUI thread.
class QuitOnSignals : public QObject
{
public:
    explicit QuitOnSignals(QWidget *window);
    ~QuitOnSignals() override;

private:
    void signalArrived();

    QWidget *window;
    QSocketNotifier *notifier;
};
