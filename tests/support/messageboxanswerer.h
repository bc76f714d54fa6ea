#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// What one message box showed.
struct ShownBox {
    QString title;
    QString text;
    QString shown; // the text as the box shows it (support/showntext.h)
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Answers every modal message box that opens while it lives, from the event
// loop: notes what the box showed and presses the given button, or closes the
// box (reject) when it has no such button; QMessageBox::NoButton closes every
// box.
class MessageBoxAnswerer : public QObject
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton press = QMessageBox::Ok);

    QList<ShownBox> boxes;
    QStringList texts() const;
    QList<QMessageBox::Icon> icons() const;

private:
    void answer();

    QMessageBox::StandardButton press;
    QTimer poll;
};
