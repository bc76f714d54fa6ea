/*
 * Selects and deletes the old text, then sends one key click per UTF-16 unit, so the edit handles
 * the input as typing.
 */
#include "support/keyboard.h"

#include <QLineEdit>
#include <QtTest>

void replaceText(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    for (const QChar c : text) {
        // Characters beyond ASCII go as the event's text with an unknown key, since keyClick()
        // takes a plain char.
        if (c.unicode() < 0x80)
            QTest::keyClick(edit, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}
