// A list of a million entries through a whole run of the window, with a small real
// tree behind a part of it and the rest not found. Prints the time of every step,
// the longest stretch in which the window did not get to its event loop, and the
// peak memory; it asserts the outcome, never a time.
//
// KAVU_STRESS_ENTRIES sets the number of entries (default 1,000,000; 100,000 in
// sanitizer builds, which check the same paths for leaks and races).

#include "app/mainwindow.h"
#include "engine/rundata.h"
#include "stressfixture.h"
#include "support/runwindow.h"
#include "ui_mainwindow.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace stress;

class MillionListTest : public QObject
{
    Q_OBJECT

    QTemporaryDir config;
    QTemporaryDir tree;
    QTemporaryDir media;
    QTemporaryDir out;
    size_t entries = 0;
    size_t intact = 0;
    size_t modified = 0;
    size_t missing = 0;
    size_t ignored = 0;

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QVERIFY(tree.isValid() && media.isValid() && out.isValid());
        entries = HangGuard::sanitized() ? 100000 : 1000000;
        if (const QByteArray wanted = qgetenv("KAVU_STRESS_ENTRIES"); !wanted.isEmpty())
            entries = size_t(wanted.toULongLong());
        QVERIFY(entries >= 2000);

        // 1000 real files, one in ten listed with a wrong sum; the rest of the list
        // names files that do not exist, spread over 1000 directories. Written in
        // pieces, so that making the list does not raise the peak memory measured.
        const QByteArray root = QFile::encodeName(tree.path());
        std::mt19937_64 random(1);
        QVERIFY(::mkdir((root + "/real").constData(), 0755) == 0);
        QFile list(media.path() + "/gostsums.txt");
        QVERIFY(list.open(QIODevice::WriteOnly));
        QByteArray chunk;
        const size_t realFiles = 1000;
        for (size_t i = 0; i < realFiles; ++i) {
            const QByteArray path = root + "/real/file-" + QByteArray::number(qulonglong(i));
            QVERIFY(writeFile(path, randomBytes(random, 1 + size_t(random() % 16384))));
            const bool wrong = i % 10 == 0;
            chunk += (wrong ? QByteArray(64, 'e') : digestOf(path)) + "  " + path + '\n';
            (wrong ? modified : intact) += 1;
        }
        for (size_t i = realFiles; i < entries; ++i) {
            const size_t directory = i % 1000;
            chunk += QByteArray(64, 'a') + "  " + root + "/missing/d"
                + QByteArray::number(qulonglong(directory)) + "/file-" + QByteArray::number(qulonglong(i))
                + '\n';
            // The filter drops the directories d100..d199.
            (directory >= 100 && directory < 200 ? ignored : missing) += 1;
            if (chunk.size() > (1 << 20)) {
                QCOMPARE(list.write(chunk), qint64(chunk.size()));
                chunk.clear();
            }
        }
        QCOMPARE(list.write(chunk), qint64(chunk.size()));
        list.close();
        qInfo("list of %zu entries, %lld MB", entries, static_cast<long long>(list.size() >> 20));
    }

    void wholeRunOfAMillionEntries()
    {
        HangGuard watchdog(600, "run of the long list");
        MainWindow w(nullptr);
        prepareRun(w, media.path(), out.path());
        w.ui->ignoreListWidget->addItem(tree.path() + QStringLiteral("/missing/d1[0-9][0-9]/.*"));
        w.show();

        // Times every status text, and the longest gap between two ticks of a 10 ms
        // timer: how long the window at most did not answer.
        QElapsedTimer clock;
        QStringList phases;
        QList<qint64> phaseStart;
        qint64 lastTick = 0, longestGap = 0;
        QString longestGapIn;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (now - lastTick > longestGap) {
                longestGap = now - lastTick;
                longestGapIn = phases.isEmpty() ? QString() : phases.last();
            }
            lastTick = now;
            const QString text = w.statusLabel->text();
            if (phases.isEmpty() || phases.last() != text) {
                phases << text;
                phaseStart << now;
            }
        });
        const double rssBefore = peakRssMiB();
        const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
        clock.start();
        poll.start();
        QTest::mouseClick(w.ui->startToolButton, Qt::LeftButton);
        const qint64 total = clock.elapsed();
        poll.stop();
        phases << w.statusLabel->text();
        phaseStart << total;

        QCOMPARE(w.statusLabel->text(), QStringLiteral("Check complete"));
        QCOMPARE(files.size(), entries - ignored);
        QCOMPARE(count_checked, uint64_t(entries - ignored));
        QCOMPARE(OK_files.size(), intact);
        QCOMPARE(int_err_files.size(), modified);
        QCOMPARE(not_exists_files.size(), missing);
        QVERIFY(err_files.empty());
        QCOMPARE(w.tableModel.rowCount(), int(entries - ignored));
        const QString problem = runDataProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        qInfo("%zu entries (%zu ignored, %zu intact, %zu modified, %zu not found): %lld ms in all", entries,
            ignored, intact, modified, missing, static_cast<long long>(total));
        // The last report written ends the report step; what follows in the same
        // click (the table sorted again, the last refresh) runs without the event loop.
        const qint64 reportsDone
            = QFileInfo(out.path() + "/report.xml").lastModified().toMSecsSinceEpoch() - startedAt;
        phases.insert(phases.size() - 1, QStringLiteral("(after the reports: sorting on, last refresh)"));
        phaseStart.insert(phaseStart.size() - 1, reportsDone);
        for (int i = 0; i + 1 < phases.size(); ++i)
            qInfo("  %-42s %7lld ms", qPrintable(phases[i].isEmpty() ? QStringLiteral("(start)") : phases[i]),
                static_cast<long long>(phaseStart[i + 1] - phaseStart[i]));
        qInfo("longest time without the event loop: %lld ms (during \"%s\")",
            static_cast<long long>(longestGap), qPrintable(longestGapIn));
        qInfo("peak RSS %.0f MiB (%.0f MiB before the run)", peakRssMiB(), rssBefore);
        for (const char *name : { "report.txt", "report.html", "report.xml" })
            qInfo("  %-12s %lld MB", name,
                static_cast<long long>(QFileInfo(out.path() + "/" + name).size() >> 20));
    }

    void cleanupTestCase() { resetAll(); }
};

QTEST_MAIN(MillionListTest)
#include "tst_millionlist.moc"
