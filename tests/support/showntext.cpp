/*
 * Reads shown texts back through Qt's accessibility interface, with a marker in angle brackets
 * where there is nothing to read.
 */
#include "support/showntext.h"

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>

QString shownText(const QLabel *label)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(const_cast<QLabel *>(label));
    return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("<no accessible text>");
}

QString shownText(const QMessageBox *box)
{
    // QMessageBox gives its message label this object name; the box's own text() would return the
    // string as set, markup included.
    const QLabel *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    return label ? shownText(label) : QStringLiteral("<no message label>");
}
