/*
 * Wakes blocked readers at once and then repeatedly, as a reader may enter another blocking read
 * after a wake.
 */
#include "steps/wakereaders.h"

#include "engine/system/threadwake.h"

#include <QTimer>

void keepWakingReaders(QObject *context, const CancelFlag *cancel, std::function<bool()> ended)
{
    wakeReaders(cancel);
    QTimer *timer = new QTimer(context);
    timer->setInterval(100);
    // The timer is a child of context and its own receiver, so no callback comes after context is
    // destroyed; cancel must stay valid until then.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, cancel, ended] {
        if (ended()) {
            timer->deleteLater();
            return;
        }
        wakeReaders(cancel);
    });
    timer->start();
}
