// Whole runs through the window, each aborted with the Abort button at a random
// moment of one of the seven steps (mount and unmount are small scripts on the
// search path that take a moment), a few hundred times: the run always ends, the
// window returns to idle, the status tells what happened, the run data stays
// consistent, and an aborted run leaves the previous reports as they were.

#include "app/mainwindow.h"
#include "engine/rundata.h"
#include "engine/vertask.h"
#include "reports/genreportstask.h"
#include "reports/reports.h"
#include "steps/applyfilterstask.h"
#include "steps/calctotalstask.h"
#include "steps/loadlisttask.h"
#include "steps/mounttask.h"
#include "steps/umounttask.h"
#include "stressfixture.h"
#include "support/commandprocess.h"
#include "support/messageboxanswerer.h"
#include "support/runwindow.h"
#include "ui_mainwindow.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace stress;

namespace
{

enum Step { Mount, Load, Unmount, Filter, Totals, Verify, Reports, StepCount, NoStep = -1 };
const char *const stepNames[] = { "mount", "load", "umount", "filter", "totals", "verify", "reports" };

Step stepOf(Task *task)
{
    if (!task)
        return NoStep;
    if (dynamic_cast<MountTask *>(task))
        return Mount;
    if (dynamic_cast<LoadListTask *>(task))
        return Load;
    if (dynamic_cast<UMountTask *>(task))
        return Unmount;
    if (dynamic_cast<ApplyFiltersTask *>(task))
        return Filter;
    if (dynamic_cast<CalcTotalsTask *>(task))
        return Totals;
    if (dynamic_cast<VerTask *>(task))
        return Verify;
    if (dynamic_cast<GenReportsTask *>(task))
        return Reports;
    return NoStep;
}

// What the status label may read after a run whose Abort click reached the step.
// The command steps and the verification step may have ended in the instant
// before the click took effect, in which case the run goes on to its end.
QStringList allowedStatus(Step aborted)
{
    const QString complete = QStringLiteral("Check complete");
    const QString byUser = QStringLiteral("Verifycation aborted by user");
    switch (aborted) {
    case Mount:
        return { QStringLiteral("Check failed: error mount media"), complete };
    case Load: // the unmount step still runs and writes last
        return { QStringLiteral("Umounting media...") };
    case Unmount:
        return { QStringLiteral("Check failed: error umount media"), complete };
    case Filter:
    case Totals:
    case Reports:
        return { byUser };
    case Verify:
        return { byUser, complete };
    default:
        return { complete };
    }
}

} // namespace

class AbortWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir config;
    QTemporaryDir bin;
    QTemporaryDir tree;
    QTemporaryDir media;
    QTemporaryDir out;
    QTemporaryDir reference;
    QByteArray oldPath;
    const QStringList reportNames { QStringLiteral("report.txt"), QStringLiteral("report.html"),
        QStringLiteral("report.xml") };

    void prepare(MainWindow &w)
    {
        prepareRun(w, media.path(), out.path());
        w.ui->mountCheckBox->setChecked(true);
        w.ui->forceListWidget->addItem(tree.path() + QStringLiteral("/real/keep-.*"));
        w.ui->ignoreListWidget->addItem(tree.path() + QStringLiteral("/real/.*"));
        w.ui->ignoreListWidget->addItem(QStringLiteral(".*/missing/[0-9]*0"));
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QVERIFY(bin.isValid() && tree.isValid() && media.isValid() && out.isValid());
        // The media commands take a moment, so that Abort can reach them.
        for (const char *command : { "mount", "umount" }) {
            const QByteArray path = QFile::encodeName(bin.path()) + "/" + command;
            QVERIFY(writeFile(path, "#!/bin/sh\nexec sleep 0.01\n", 0755));
        }
        oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + oldPath);

        const QByteArray root = QFile::encodeName(tree.path());
        const bool small = HangGuard::sanitized();
        std::mt19937_64 random(99);
        QVERIFY(::mkdir((root + "/real").constData(), 0755) == 0);
        std::vector<std::pair<QByteArray, QByteArray>> entries;
        for (int i = 0; i < (small ? 60 : 150); ++i) {
            const QByteArray path = root + "/real/" + (i % 2 ? "keep-" : "file-") + QByteArray::number(i);
            QVERIFY(writeFile(path, randomBytes(random, size_t(random() % (small ? 65536 : 262144)))));
            entries.emplace_back(i % 5 ? digestOf(path) : QByteArray(64, '0'), path);
        }
        for (int i = 0; i < (small ? 1500 : 5000); ++i)
            entries.emplace_back(QByteArray(64, 'a'), root + "/missing/" + QByteArray::number(i));
        QVERIFY(writeList(QFile::encodeName(media.path()) + "/gostsums.txt", entries));
    }

    void cleanupTestCase()
    {
        qputenv("PATH", oldPath);
        resetAll();
    }

    void abortEveryStepAtRandomMoments()
    {
        const int runs = HangGuard::threadSanitized() ? 56 : HangGuard::sanitized() ? 84 : 210;
        HangGuard watchdog(300, "window runs aborted at random moments");
        MainWindow w(nullptr);
        prepare(w);
        w.show();
        QAbstractButton *abortButton = w.ui->abortButtonBox->button(QDialogButtonBox::Abort);
        QVERIFY(abortButton);
        MessageBoxAnswerer boxes;

        // Watches the running step from the nested event loops of the run and, when
        // armed, clicks Abort after a number of polls within the target step.
        Step target = NoStep;
        int countdown = 0;
        Step clicked = NoStep;
        long polls[StepCount] = {};
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const Step step = stepOf(w.currentTask);
            if (step == NoStep || QApplication::activeModalWidget())
                return;
            // A command is aborted only once it runs: a child that has been forked but
            // has not yet started the command still carries this test's crash
            // handler, which would answer SIGTERM with a test report of its own.
            if (const QProcess *command = commandProcess(w.currentTask);
                command && command->state() != QProcess::Running)
                return;
            ++polls[step];
            if (target == NoStep || clicked != NoStep || step < target || countdown-- > 0)
                return;
            clicked = step;
            QTest::mouseClick(abortButton, Qt::LeftButton);
        });
        poll.start();

        // A run without a click: how long each step lasts in polls, and the reports
        // that every aborted run must leave in place.
        QTest::mouseClick(w.ui->startToolButton, Qt::LeftButton);
        QCOMPARE(w.statusLabel->text(), QStringLiteral("Check complete"));
        const long calibration[StepCount]
            = { polls[0], polls[1], polls[2], polls[3], polls[4], polls[5], polls[6] };
        for (int step = 0; step < StepCount; ++step)
            qInfo("%-8s %6ld polls in a run without abort", stepNames[step], calibration[step]);
        QByteArray reports[3];
        for (int i = 0; i < 3; ++i)
            reports[i] = readAll(out.path() + "/" + reportNames[i]);

        QStringList sortedReportNames = reportNames;
        sortedReportNames.sort();
        std::mt19937_64 random(1234);
        int abortedIn[StepCount] = {};
        int completedDespiteAbort = 0;
        QElapsedTimer clock;
        clock.start();
        for (int run = 0; run < runs; ++run) {
            target = Step(run % StepCount);
            // Half of the clicks at the first poll of the step, so that a step that
            // lasts only a few polls on a busy machine is still reached; the others
            // anywhere in it.
            countdown = (random() & 1) ? 0 : int(random() % uint64_t(calibration[target] + 1));
            clicked = NoStep;
            QTest::mouseClick(w.ui->startToolButton, Qt::LeftButton);

            const QString status = w.statusLabel->text();
            const QString where = QStringLiteral("run %1, target %2, clicked in %3, status \"%4\"")
                                      .arg(run)
                                      .arg(stepNames[target])
                                      .arg(clicked == NoStep ? "none" : stepNames[clicked])
                                      .arg(status);
            QVERIFY2(allowedStatus(clicked).contains(status), qPrintable(where));
            QVERIFY2(w.currentTask == nullptr && !w.timer.isActive() && w.ui->startToolButton->isEnabled()
                    && !w.ui->abortButtonBox->isEnabled() && w.ui->tabWidget->isTabEnabled(0),
                qPrintable(where));
            const QString problem = runDataProblem();
            QVERIFY2(problem.isEmpty(), qPrintable(where + ": " + problem));
            if (clicked != NoStep && clicked < Verify && status != QLatin1String("Check complete"))
                QVERIFY2(w.tableModel.rowCount() == 0, qPrintable(where));
            else
                QVERIFY2(w.tableModel.rowCount() == int(files.size()), qPrintable(where));

            // A report written before the abort reached the report step is complete;
            // the others are those of the run before.
            const bool complete = status == QLatin1String("Check complete");
            QByteArray written[3];
            if (clicked == Reports) {
                const QByteArray dir = QFile::encodeName(reference.path());
                std::vector<ReportFailure> failures;
                QCOMPARE(writeReports(chosenReports((dir + "/t").constData(), (dir + "/h").constData(),
                                          (dir + "/x").constData()),
                             failures),
                    0);
                for (int i = 0; i < 3; ++i)
                    written[i] = withoutHeader(
                        readAll(reference.path() + QStringLiteral("/%1").arg(QChar("thx"[i]))));
            }
            for (int i = 0; i < 3; ++i) {
                const QByteArray now = readAll(out.path() + "/" + reportNames[i]);
                if (!complete)
                    QVERIFY2(now == reports[i] || (clicked == Reports && withoutHeader(now) == written[i]),
                        qPrintable(where + ": " + reportNames[i] + " changed"));
                reports[i] = now;
            }
            QVERIFY2(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)
                    == sortedReportNames,
                qPrintable(where + ": " + QDir(out.path()).entryList(QDir::Files | QDir::Hidden).join(' ')));
            if (clicked != NoStep)
                ++abortedIn[clicked];
            if (clicked != NoStep && complete)
                ++completedDespiteAbort;
        }
        poll.stop();
        qInfo("%d runs in %lld ms, %d of them completed although Abort was clicked", runs,
            static_cast<long long>(clock.elapsed()), completedDespiteAbort);
        for (int step = 0; step < StepCount; ++step)
            qInfo("%-8s aborted %d times", stepNames[step], abortedIn[step]);
        for (int step = 0; step < StepCount; ++step)
            QVERIFY2(abortedIn[step] > 0, stepNames[step]);
    }
};

QTEST_MAIN(AbortWindowTest)
#include "tst_abortwindow.moc"
