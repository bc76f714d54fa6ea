#pragma once

#include <QString>

class QLabel;
class QMessageBox;

// The text a label shows, as Qt hands it to a screen reader: its text as it
// stands when the label shows plain text, the text without its markup when
// the label takes it for rich text (a path holding "<h1>" would show a heading
// then, and "a<b" would lose "<b").
QString shownText(const QLabel *label);

// The same for the message of a box.
QString shownText(const QMessageBox *box);
