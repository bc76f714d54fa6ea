/*
 * Drives a main window through its own widgets: one function fills in the settings of a run, the
 * other clicks Start and, from a timer that fires while that click is still being handled, Abort.
 * Call prepareRun first, since a run starts with whatever the widgets hold.
 */
#include "support/runwindow.h"

#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

void prepareRun(MainWindow &window, const QString &media, const QString &reportDir)
{
    Ui::MainWindowClass *ui = window.ui;
    ui->mediaLineEdit->setText(media);
    ui->mountCheckBox->setChecked(false);
    ui->forceCheckBox->setChecked(true);
    ui->forceListWidget->clear();
    ui->ignoreListWidget->clear();
    const bool reports = !reportDir.isEmpty();
    ui->txtCheckBox->setChecked(reports);
    ui->htmlCheckBox->setChecked(reports);
    ui->xmlCheckBox->setChecked(reports);
    // With the reports off, the path fields keep whatever text they had.
    if (!reports)
        return;
    ui->txtPathLineEdit->setText(reportDir + QStringLiteral("/report.txt"));
    ui->htmlPathLineEdit->setText(reportDir + QStringLiteral("/report.html"));
    ui->xmlPathLineEdit->setText(reportDir + QStringLiteral("/report.xml"));
}

qint64 runAbortingWhen(MainWindow &window, const std::function<bool()> &ready)
{
    QAbstractButton *abort = window.ui->abortButtonBox->button(QDialogButtonBox::Abort);
    QElapsedTimer sinceAbort;
    QTimer poll;
    // The lambda refers to locals of this function; poll is the last declared and so destroyed
    // first, and no tick can outlive what it uses.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!ready())
            return;
        // Stopped before the click, as event loops entered by the click could otherwise tick again
        // and restart the clock.
        poll.stop();
        sinceAbort.start();
        QTest::mouseClick(abort, Qt::LeftButton);
    });
    poll.start(20);
    QTest::mouseClick(window.ui->startToolButton, Qt::LeftButton); // returns when the run has ended
    return sinceAbort.isValid() ? sinceAbort.elapsed() : -1;
}
