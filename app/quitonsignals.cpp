#include "app/quitonsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace
{

int signalPipe[2] = { -1, -1 };
const int handledSignals[] = { SIGTERM, SIGHUP, SIGINT };
int firstArrived = 0; // read and written on the GUI thread only

extern "C" void forwardSignal(int number)
{
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

void restoreDefaults()
{
    for (int number : handledSignals)
        signal(number, SIG_DFL);
}

// Takes what the handlers wrote; the first signal is the one that counts.
void takeArrived()
{
    char bytes[64];
    ssize_t got;
    while (signalPipe[0] >= 0 && (got = read(signalPipe[0], bytes, sizeof bytes)) > 0) {
        if (!firstArrived)
            firstArrived = static_cast<unsigned char>(bytes[0]);
    }
}

[[noreturn]] void endBySignal(int number)
{
    restoreDefaults();
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    _exit(128 + number); // not reached: the default action of these signals ends the process
}

} // namespace

QuitOnSignals::QuitOnSignals(QWidget *window)
    : QObject(window)
    , window(window)
    , notifier(nullptr)
{
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &QuitOnSignals::signalArrived);
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : handledSignals)
        sigaction(number, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals()
{
    if (!notifier)
        return;
    restoreDefaults();
    endIfArrived();
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void QuitOnSignals::endIfArrived()
{
    takeArrived();
    if (firstArrived)
        endBySignal(firstArrived);
}

void QuitOnSignals::signalArrived()
{
    takeArrived();
    // Quitting ends every event loop, the run's and a message box's as well:
    // the run is cut short as on File > Exit, and the main loop ends.
    window->close();
    QCoreApplication::quit();
}
