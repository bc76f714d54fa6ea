// Preloaded (LD_PRELOAD) into the window program by the tests that run it as a
// child process to see how one run ends: clicks "Start verification" once the
// window shows, answers every message box with OK after writing "box: TEXT" on
// standard output, and once the run is over writes "status: TEXT" (the status
// label) and closes the window, so that the program ends as after "Exit". The
// programs the window starts (the mount commands) do not inherit it.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

namespace
{

void tell(const char *what, const QString &text)
{
    printf("%s: %s\n", what, text.toLocal8Bit().constData());
    fflush(stdout);
}

QString statusText(QWidget *window)
{
    auto *bar = window->findChild<QStatusBar *>();
    // The first of its permanent labels.
    auto *label = bar ? bar->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return label ? label->text() : QStringLiteral("<no status label>");
}

void tellRunOnceShown()
{
    unsetenv("LD_PRELOAD");
    auto *poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll] {
        // The run goes on inside the click, in event loops of its own; the click
        // comes from a timer of its own, as a timer does not fire inside itself.
        enum { Waiting, Clicking, Clicked };
        static int stage = Waiting;
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            if (box->isVisible()) {
                tell("box", box->text());
                if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->reject();
            }
            return;
        }
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *start = window->findChild<QToolButton *>(QStringLiteral("startToolButton"));
            if (!window->isVisible() || !start || !start->isEnabled() || stage == Clicking)
                continue;
            if (stage == Waiting) {
                stage = Clicking;
                QTimer::singleShot(0, start, [start] {
                    stage = Clicked;
                    QTest::mouseClick(start, Qt::LeftButton); // returns once the run is over
                });
                return;
            }
            poll->stop();
            tell("status", statusText(window));
            window->close();
            return;
        }
    });
    poll->start(10);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(tellRunOnceShown)
