#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QtTest>

#include <functional>

// Answers the modal dialogs the code under test opens, one action per dialog,
// in order, from the event loop. A dialog beyond the script, or one left open
// past the deadline, is rejected and counted, so no test can hang on a dialog.
class DialogAnswerer : public QObject
{
public:
    using Action = std::function<void(QDialog *)>;

    explicit DialogAnswerer(QList<Action> script);

    // An action for a dialog of class T: answer gets it as a T; another dialog
    // fails the test and is rejected.
    template <typename T> static Action expecting(std::function<void(T *)> answer)
    {
        return [answer](QDialog *dialog) {
            if (T *typed = qobject_cast<T *>(dialog)) {
                answer(typed);
                return;
            }
            const QByteArray shown = dialog->metaObject()->className();
            dialog->reject();
            QFAIL(qPrintable(QStringLiteral("expected a %1, %2 was shown")
                                 .arg(QLatin1String(T::staticMetaObject.className()), QLatin1String(shown))));
        };
    }

    int unexpected = 0;
    int answered = 0;
    bool allAnswered() const { return actions.isEmpty() && unexpected == 0; }

private:
    void answer();

    QList<Action> actions;
    QTimer poll;
    QElapsedTimer deadline;
};
