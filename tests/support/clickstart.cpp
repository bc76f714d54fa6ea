// Preloaded (LD_PRELOAD) into the window program by the tests that run it as a
// child process: clicks "Start verification" once the window shows, as a user
// would. The programs the window starts (the mount commands) do not inherit it.

#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cstdlib>

namespace
{

void clickStartOnceShown()
{
    unsetenv("LD_PRELOAD");
    auto *poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *start = window->findChild<QToolButton *>(QStringLiteral("startToolButton"));
            if (!window->isVisible() || !start || !start->isEnabled())
                continue;
            poll->stop();
            poll->deleteLater();
            QTest::mouseClick(start, Qt::LeftButton);
            return;
        }
    });
    poll->start(10);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(clickStartOnceShown)
