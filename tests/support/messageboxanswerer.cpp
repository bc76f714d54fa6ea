/*
 * Looks for an open message box on a timer, because exec() holds up the test's own code while its
 * nested event loop still runs timers. Each box answered is added to boxes, from which texts() and
 * icons() are drawn.
 */
#include "support/messageboxanswerer.h"

#include "support/showntext.h"

#include <QAbstractButton>
#include <QApplication>

MessageBoxAnswerer::MessageBoxAnswerer(QMessageBox::StandardButton press)
    : press(press)
{
    connect(&poll, &QTimer::timeout, this, &MessageBoxAnswerer::answer);
    poll.start(10);
}

QStringList MessageBoxAnswerer::texts() const
{
    QStringList texts;
    for (const ShownBox &box : boxes)
        texts << box.text;
    return texts;
}

QList<QMessageBox::Icon> MessageBoxAnswerer::icons() const
{
    QList<QMessageBox::Icon> icons;
    for (const ShownBox &box : boxes)
        icons << box.icon;
    return icons;
}

void MessageBoxAnswerer::answer()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    // Noted before the box is answered, since its owner may destroy it once it closes.
    boxes << ShownBox { box->windowTitle(), box->text(), shownText(box), box->icon(),
        box->standardButtons() };
    // button() gives null when the box lacks that button, which leads to reject() just as NoButton
    // does.
    if (QAbstractButton *button = press == QMessageBox::NoButton ? nullptr : box->button(press))
        button->click();
    else
        box->reject();
}
