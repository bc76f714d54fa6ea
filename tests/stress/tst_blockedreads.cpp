// A read that never returns must not hold the window: with a listed file, or
// the list itself, blocked in read(), Abort ends the run and File > Exit ends
// the program (its settings saved), each within a bounded time; the record
// that was being read ends like any cancelled one.

#include "app/mainwindow.h"
#include "engine/run/runlock.h"
#include "engine/rundata.h"
#include "engine/system/cpucount.h"
#include "support/blockingfile.h"
#include "support/hangguard.h"
#include "support/rundatacheck.h"
#include "support/runwindow.h"
#include "ui_mainwindow.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <random>
#include <unistd.h>

namespace
{

// Searches the run's global record list front to back and returns the first record with this path,
// or null while the list has not been loaded. Callers test for null before they use the result.
IFI *recordOf(const QByteArray &path)
{
    for (IFI *record : files) {
        if (path == record->fileName)
            return record;
    }
    return nullptr;
}

} // namespace

// The tests press the real buttons of a window. The click on the start button returns only when
// the run has ended, so whatever has to happen during a run, an Abort or an Exit, is set up
// beforehand and fires from the event loop inside that click.
class BlockedReadsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir config;
    // Path of the file whose read blocks, set once in initTestCase(). An empty path means that no
    // such file can be had here, and the tests are skipped.
    QByteArray blocking;
    testsupport::TracePipeLock tracePipe; // held while the test object lives

    // A media point whose list names a readable file and the blocking one, or
    // whose list is the blocking file itself.
    void prepare(MainWindow &window, const QTemporaryDir &media, bool listBlocks)
    {
        const QByteArray m = QFile::encodeName(media.path());
        QFile plain(media.filePath("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("x") == 1);
        plain.close();
        if (listBlocks) {
            // The link gives the blocking file the name under which the window looks for its list,
            // so loading the list opens the blocking file.
            QVERIFY(symlink(blocking.constData(), (m + "/gostsums.txt").constData()) == 0);
        } else {
            QFile list(media.filePath("gostsums.txt"));
            QVERIFY(list.open(QIODevice::WriteOnly));
            // Each line is a digest of 64 digits, a space and the path. The zero digests only have
            // to be well formed, as the tests do not ask which result the plain file gets.
            list.write(
                QByteArray(64, '0') + " " + m + "/plain\n" + QByteArray(64, '0') + " " + blocking + "\n");
        }
        window.ui->mediaLineEdit->setText(media.path());
        window.ui->forceCheckBox->setChecked(true);
        window.ui->forceListWidget->clear();
        window.ui->ignoreListWidget->clear();
        window.show();
    }

    // True once the run waits in the blocking read and nothing else is left.
    bool blockedInRead(MainWindow &window, bool listBlocks)
    {
        // The status text alone does not prove that the list has been opened yet, so this process
        // must also hold the blocking file open.
        if (listBlocks)
            return window.statusLabel->text() == QLatin1String("Reading list of files for checking...")
                && testsupport::holdsOpen(getpid(), blocking);
        const IFI *record = recordOf(blocking);
        uint64_t checked;
        {
            // The workers change the counter during the run, so it is read under its mutex. The
            // block releases the lock before the slower checks below.
            RunLock lock(&RunMutexes::statMutex);
            checked = count_checked;
        }
        // The other file is checked too, unless the one worker there is waits
        // in the blocked read (it sorts first).
        const bool othersDone = checked == 1 || cpuCount() == 1;
        // With four CPUs, the plain file must have been counted, so checked is 1, while the
        // blocking record is still being verified. With one CPU, checked may still be 0. The null
        // test comes first because there is no record until the list is loaded.
        return record && record->state.load() == StateVerifying && othersDone
            && testsupport::holdsOpen(getpid(), blocking);
    }

private slots:
    void initTestCase()
    {
        // Must be set before the first window or QSettings exists, so that settings go to the
        // temporary directory and not to the user's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        QByteArray why;
        blocking = testsupport::blockingRegularFile(tracePipe, &why);
        // A skip in initTestCase() skips all the tests of the class.
        if (blocking.isEmpty())
            QSKIP(why.constData());
    }

    // Runs after each data row, when the local window of the test has already been destroyed.
    void cleanup() { resetAll(); }

    void abortEndsTheRun_data()
    {
        QTest::addColumn<bool>("listBlocks");
        QTest::newRow("a listed file blocks") << false;
        QTest::newRow("the list blocks") << true;
    }

    void abortEndsTheRun()
    {
        QFETCH(bool, listBlocks);
        QTemporaryDir media;
        MainWindow window;
        prepare(window, media, listBlocks);
        HangGuard guard(60);
        // Abort is pressed once the condition holds. A negative result fails the test, any other
        // is the time in milliseconds from Abort to the end of the run.
        const qint64 ended = runAbortingWhen(window, [&] { return blockedInRead(window, listBlocks); });
        QVERIFY(ended >= 0);
        qInfo("the run ended %lld ms after Abort", ended);
        QCOMPARE(window.statusLabel->text(), QStringLiteral("Verifycation aborted by user"));
        QVERIFY(window.ui->startToolButton->isEnabled());
        if (!listBlocks) {
            const IFI *record = recordOf(blocking);
            QVERIFY(record);
            // The cancelled record keeps the state it had during the read and enters none of the
            // four result lists. Their sizes therefore add up to 1, the plain file, or to 0 when
            // the only worker was stuck in the blocking file.
            QCOMPARE(record->state.load(), int(StateVerifying));
            QCOMPARE(OK_files.size() + int_err_files.size() + not_exists_files.size() + err_files.size(),
                size_t(cpuCount() == 1 ? 0 : 1));
        }
        window.tableModel.setFileList(nullptr);
    }

    void exitEndsTheProgram_data() { abortEndsTheRun_data(); }

    void exitEndsTheProgram()
    {
        QFETCH(bool, listBlocks);
        QTemporaryDir media;
        // Held by pointer so that the window can be destroyed before the end of the test, which
        // then reads the settings saved by that.
        auto window = std::make_unique<MainWindow>();
        prepare(*window, media, listBlocks);
        QElapsedTimer sinceExit;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (blockedInRead(*window, listBlocks)) {
                // Stopped before Exit is triggered, so that a later tick cannot trigger it again.
                poll.stop();
                sinceExit.start();
                window->ui->exitAction->trigger();
            }
        });
        // The click is delayed until exec() runs. Made directly, it would keep the test inside the
        // run before the program's main loop had started. The poll starts first because the click
        // does not return until the run is over.
        QTimer::singleShot(0, window.get(), [&] {
            poll.start(20);
            QTest::mouseClick(window->ui->startToolButton, Qt::LeftButton);
        });
        HangGuard guard(60);
        QCOMPARE(QApplication::exec(), 0);
        // The timer is valid only if Exit was triggered, so this rules out an event loop that
        // ended for another reason.
        QVERIFY(sinceExit.isValid());
        qInfo("the event loop ended %lld ms after Exit", sinceExit.elapsed());
        QVERIFY(!window->isVisible());
        QCOMPARE(window->statusLabel->text(), QStringLiteral("Verifycation aborted by user"));

        window->tableModel.setFileList(nullptr);
        window.reset(); // saves the settings
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("MainWindow/mediaMountPoint")).toString(), media.path());
    }

    // Abort at random moments of runs that cannot complete: wherever it lands,
    // the run ends and the run data stays consistent.
    void abortAtRandomMoments()
    {
        QTemporaryDir media;
        const QByteArray m = QFile::encodeName(media.path());
        QByteArray list;
        // The list holds 3000 missing files, 40 real ones of 20000 to 20039 bytes and, last, the
        // blocking one. That last entry keeps a run from completing, so an abort is the only
        // status accepted below.
        for (int i = 0; i < 3000; ++i)
            list += QByteArray(64, 'a') + ' ' + m + "/missing/" + QByteArray::number(i) + '\n';
        for (int i = 0; i < 40; ++i) {
            const QByteArray path = m + "/real-" + QByteArray::number(i);
            QFile file(QFile::decodeName(path));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(20000 + i, 'r')) > 0);
            list += QByteArray(64, 'b') + ' ' + path + '\n';
        }
        list += QByteArray(64, '0') + ' ' + blocking + '\n';
        QFile listFile(media.filePath("gostsums.txt"));
        QVERIFY(listFile.open(QIODevice::WriteOnly) && listFile.write(list) == list.size());
        listFile.close();

        MainWindow window;
        window.ui->mediaLineEdit->setText(media.path());
        window.ui->forceCheckBox->setChecked(true);
        window.ui->forceListWidget->clear();
        window.ui->ignoreListWidget->clear();
        window.show();
        QPushButton *abort = window.ui->abortButtonBox->button(QDialogButtonBox::Abort);
        // The fixed seed repeats the same series of delays, each from 0 to 199 ms, every time the
        // test is run.
        std::mt19937 random(5);
        const int runs = HangGuard::sanitized() ? 8 : 20;
        HangGuard guard(120);
        for (int run = 0; run < runs; ++run) {
            // Armed before the start click, which returns only after the run.
            QTimer::singleShot(int(random() % 200), abort, [abort] {
                if (abort->isEnabled())
                    QTest::mouseClick(abort, Qt::LeftButton);
            });
            QTest::mouseClick(window.ui->startToolButton, Qt::LeftButton);
            const QString where = QStringLiteral("run %1").arg(run);
            QVERIFY2(window.statusLabel->text() == QLatin1String("Verifycation aborted by user"),
                qPrintable(where));
            QVERIFY2(
                window.currentTask == nullptr && window.ui->startToolButton->isEnabled(), qPrintable(where));
            const QString problem = runDataProblem();
            QVERIFY2(problem.isEmpty(), qPrintable(where + ": " + problem));
        }
        window.tableModel.setFileList(nullptr);
    }

    // Closed while the list is read from mounted media: the unmount still runs
    // to its end before the program ends.
    void exitWithMountingOnUnmountsFirst()
    {
        QTemporaryDir media, bin;
        const QByteArray log = QFile::encodeName(bin.filePath("log"));
        for (const QByteArray &command : { QByteArray("mount"), QByteArray("umount") }) {
            QFile script(bin.filePath(QString::fromLatin1(command)));
            QVERIFY(script.open(QIODevice::WriteOnly));
            // Each script logs its line only after its sleep, so a command that is cut short
            // leaves no line.
            script.write("#!/bin/sh\nsleep 0.3\necho " + command + " ended >> '" + log + "'\n");
            script.close();
            QVERIFY(script.setPermissions(
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        const QByteArray path = qgetenv("PATH");
        // The scripts come first in the search path, and the old path stays behind them because
        // they need sleep.
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);

        auto window = std::make_unique<MainWindow>();
        // The mount script mounts nothing, so the linked list stays visible at the media point and
        // blocks after the mount step.
        prepare(*window, media, true);
        window->ui->mountCheckBox->setChecked(true);
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (blockedInRead(*window, true)) {
                poll.stop();
                window->ui->exitAction->trigger();
            }
        });
        QTimer::singleShot(0, window.get(), [&] {
            poll.start(20);
            QTest::mouseClick(window->ui->startToolButton, Qt::LeftButton);
        });
        HangGuard guard(60);
        QCOMPARE(QApplication::exec(), 0);
        qputenv("PATH", path);
        QFile ended(QFile::decodeName(log));
        QVERIFY(ended.open(QIODevice::ReadOnly));
        // The exact text shows that both commands ran once, to their end and in this order, before
        // exec() returned.
        QCOMPARE(ended.readAll(), QByteArray("mount ended\numount ended\n"));
        window->tableModel.setFileList(nullptr);
    }
};

KAVU_TRACEFS_TEST_MAIN(BlockedReadsTest, QApplication)
#include "tst_blockedreads.moc"
