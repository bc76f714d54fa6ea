/*
 * Builds the box by hand, since the text format must be set before exec(), and maps the clicked
 * button back to its standard value.
 */
#include "steps/plainmessagebox.h"

#include "app/mainwindow.h"

#include <QPushButton>

QMessageBox::StandardButton showPlainMessage(QMessageBox::Icon icon, QWidget *parent, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, MainWindow::messageCaption(), text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    // Standard buttons are single bits, so the shift visits them one by one: Ok | Abort adds two
    // buttons.
    for (uint button = QMessageBox::FirstButton; button <= QMessageBox::LastButton; button <<= 1) {
        if (!(buttons & button))
            continue;
        QPushButton *added = box.addButton(QMessageBox::StandardButton(button));
        // Once a default is found, later buttons are added without changing it.
        if (box.defaultButton())
            continue;
        if (defaultButton == QMessageBox::NoButton ? box.buttonRole(added) == QMessageBox::AcceptRole
                                                   : button == uint(defaultButton))
            box.setDefaultButton(added);
    }
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}
