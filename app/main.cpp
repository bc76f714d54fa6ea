#include "app/displayguard.h"
#include "app/mainwindow.h"
#include "app/quitonsignals.h"
#include "engine/rundata.h"
#include "engine/system/standardstreams.h"
#include "engine/system/threadwake.h"
#include "version.h"

#include <kavuintegration.h>

#include <QApplication>
#include <QIcon>

#include <csignal>
#include <optional>

int main(int argc, char **argv)
{
    openClosedStandardStreams(); // before anything opens a descriptor
    blockWakeSignal(); // before any thread starts
    // A write past the file-size limit then fails with EFBIG, and the report or
    // list is refused like any other that cannot be written, its temporary file
    // removed, instead of the process being killed half way through.
    signal(SIGXFSZ, SIG_IGN);
    std::optional<DisplayGuard> guard(std::in_place, "kavu-integrity-check");
    QApplication app(argc, argv);
    guard.reset();
    kavuInit(KAVU_VERSION, "System integrity check for Kavu desktop");
    // Set before any window exists, so the window and every dialog share it.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("integrity-check")));

    int result;
    {
        MainWindow window(nullptr);
        new QuitOnSignals(&window); // a child of the window
        window.show();
        result = app.exec();
        // A signal ended the loop: the run is abandoned by now, and the program
        // ends by that signal before the window could save the settings.
        QuitOnSignals::endIfArrived();
    } // the window saves the settings here, before the application object goes
    // The last run's records stay until the next run; no window shows them now.
    resetAll();
    return result;
}
