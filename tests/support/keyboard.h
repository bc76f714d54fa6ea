#pragma once

class QLineEdit;
class QString;

// Replaces the text of edit the way a keyboard would, Cyrillic included.
void replaceText(QLineEdit *edit, const QString &text);
