#pragma once

#include <QMessageBox>

// A message box with the caption of every box whose text is shown as it
// stands, never read as markup: paths, error texts and a command's output hold
// '<' and '&' as ordinary characters. Buttons, default and answer are those of
// QMessageBox's static functions (with no default given, the first accepting
// button is the default).
QMessageBox::StandardButton showPlainMessage(QMessageBox::Icon icon, QWidget *parent, const QString &text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
