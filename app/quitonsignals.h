#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// SIGTERM, SIGHUP and SIGINT (a shutdown, a closed session, Ctrl-C in the
// starting terminal) end the program by that very signal, as its default
// action would, once a run in progress has been abandoned as on a quit: the
// media it mounted unmounted, no report left half written. Nothing is saved:
// a killed program leaves the settings as the last normal exit wrote them.
// The handlers only write the signal's number into a pipe; the run is
// abandoned on the GUI thread, whose event loop then ends, and endIfArrived
// ends the program.
class QuitOnSignals : public QObject
{
public:
    explicit QuitOnSignals(QWidget *window);
    // A signal that arrives once the event loop has ended still ends the
    // program by it, here.
    ~QuitOnSignals() override;

    // Ends the program by the first signal that has arrived, also one not yet
    // handled; returns if none has.
    static void endIfArrived();

private:
    void signalArrived();

    QWidget *window;
    QSocketNotifier *notifier;
};
