/*
 * A 10 ms timer looks for the active modal dialog, marks a new one with a property so that it is
 * answered once, and hands it to the next action of the script.
 */
#include "support/dialoganswerer.h"

#include <QApplication>

DialogAnswerer::DialogAnswerer(QList<Action> script)
    : actions(std::move(script))
{
    connect(&poll, &QTimer::timeout, this, &DialogAnswerer::answer);
    poll.start(10);
    deadline.start();
}

void DialogAnswerer::answer()
{
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool()) {
        // The 20 seconds count from the last dialog answered, or from construction.
        if (dialog && deadline.hasExpired(20000))
            dialog->reject();
        return;
    }
    dialog->setProperty("answered", true);
    deadline.restart();
    if (actions.isEmpty()) {
        ++unexpected;
        dialog->reject();
        return;
    }
    ++answered;
    actions.takeFirst()(dialog);
}
