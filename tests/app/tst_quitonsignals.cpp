// SIGTERM, SIGHUP and SIGINT during a run end the window as File > Exit does:
// the run is aborted, no report is left half written (the previous one stays),
// and the settings are saved when the window goes.

#include "app/mainwindow.h"
#include "app/quitonsignals.h"
#include "engine/rundata.h"
#include "support/fixturefiles.h"
#include "support/hangguard.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

class QuitOnSignalsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir config;

private slots:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path())); }
    void cleanup() { resetAll(); }

    void signalEndsTheRunAndTheProgram_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void signalEndsTheRunAndTheProgram()
    {
        QFETCH(int, signalNumber);
        QTemporaryDir media, reports;
        const QByteArray m = QFile::encodeName(media.path());
        // Hashing 16 GiB of a sparse file takes minutes: the signal comes first.
        QVERIFY(makeSparseFile(m + "/big", off_t(16) << 30));
        QVERIFY(writeFile(m + "/gostsums.txt", QByteArray(64, '0') + " " + m + "/big\n"));
        const QString report = reports.filePath(QStringLiteral("report.txt"));
        QVERIFY(writeFile(report, "the previous report\n"));

        auto window = std::make_unique<MainWindow>();
        new QuitOnSignals(window.get());
        window->ui->mediaLineEdit->setText(media.path());
        window->ui->forceCheckBox->setChecked(true);
        window->ui->forceListWidget->clear();
        window->ui->ignoreListWidget->clear();
        window->ui->txtCheckBox->setChecked(true);
        window->ui->txtPathLineEdit->setText(report);
        window->show();

        QTimer poll;
        bool sent = false;
        connect(&poll, &QTimer::timeout, [&] {
            if (!files.empty() && files.front()->state.load() == StateVerifying) {
                poll.stop();
                sent = kill(getpid(), signalNumber) == 0;
            }
        });
        QTimer::singleShot(0, window.get(), [&] {
            poll.start(20);
            QTest::mouseClick(window->ui->startToolButton, Qt::LeftButton);
        });
        HangGuard guard(60);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(sent);
        QVERIFY(!window->isVisible());
        QCOMPARE(window->statusLabel->text(), QStringLiteral("Verifycation aborted by user"));
        QCOMPARE(readAll(report), QByteArray("the previous report\n"));
        QCOMPARE(entriesOf(reports.path()), QStringList { QStringLiteral("report.txt") });

        window->tableModel.setFileList(nullptr);
        window.reset(); // saves the settings
        QCOMPARE(QSettings().value(QStringLiteral("MainWindow/txtReportFile")).toString(), report);
    }
};

QTEST_MAIN(QuitOnSignalsTest)
#include "tst_quitonsignals.moc"
