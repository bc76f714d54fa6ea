// The once-a-second progress display, read through its labels, bars and table.
#include "app/mainwindow.h"
#include "app/progressmath.h"
#include "engine/rundata.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

// Calls the window's tick slot by hand on prepared run counters and compares what its labels, bars
// and table then show. setRun replaces the global run data, startTime is moved back to fake the
// elapsed time, and tick invokes the slot by name; two further tests call the arithmetic functions
// directly with extreme values. The record list, its cursor and the counters are globals shared by
// the tests, so cleanup resets them after each test function and each data row. A test that looks
// at the table must also hand the list to the model before it ticks.
class ProgressTest : public QObject
{
    Q_OBJECT

    QTemporaryDir config;

    // The call goes through the meta-object by name, so a renamed slot fails here at run time, not
    // at compile time. A failed QVERIFY leaves just this helper; the calling test carries on to
    // its comparisons.
    static void tick(MainWindow &w) { QVERIFY(QMetaObject::invokeMethod(&w, "ticTac")); }

    static void setRun(
        int records, uint64_t totalSize, uint64_t sizeChecked, uint64_t totalCount, uint64_t countChecked)
    {
        // Comes first, so the records appended below are the whole list. The counters are assigned
        // as given and not derived from the records: a caller has to keep records and totalCount
        // in step itself.
        resetAll();
        for (int i = 0; i < records; ++i)
            files.push_back(new IFI(QByteArray("/file" + QByteArray::number(i)).constData(), "sum"));
        total_size = totalSize;
        size_checked = sizeChecked;
        total_count = totalCount;
        count_checked = countChecked;
    }

private slots:
    // Runs once before the first test builds a window, so settings that a window saves on its way
    // out go to the temporary directory.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit()); }

    void cleanup() { resetAll(); }

    void labelsAndBars_data()
    {
        QTest::addColumn<int>("elapsedSeconds");
        QTest::addColumn<int>("records");
        QTest::addColumn<qulonglong>("totalSize");
        QTest::addColumn<qulonglong>("sizeChecked");
        QTest::addColumn<qulonglong>("totalCount");
        QTest::addColumn<qulonglong>("countChecked");
        QTest::addColumn<QString>("left");
        QTest::addColumn<int>("sizeBar"); // -1: untouched
        QTest::addColumn<int>("countBar");

        // By size, 100 of 1000 bytes in 10 s leaves 90 s; by count, 5 of 10 files leaves 10 s, and
        // the smaller is shown. The bars count in thousandths: 100 and 500.
        QTest::newRow("smaller of size and count estimates")
            << 10 << 10 << 1000ull << 100ull << 10ull << 5ull << "00:00:10" << 100 << 500;
        // The size alone would give 90 s, but the label needs both estimates.
        QTest::newRow("nothing counted yet")
            << 10 << 10 << 1000ull << 100ull << 10ull << 0ull << "unknown" << 100 << 0;
        QTest::newRow("nothing measured yet")
            << 10 << 10 << 1000ull << 0ull << 10ull << 4ull << "unknown" << 0 << 400;
        // 1 of 3 after 10 s leaves 20 s, and 1000 / 3 is cut to 333.
        QTest::newRow("size bar rounds down")
            << 10 << 3 << 3ull << 1ull << 3ull << 1ull << "00:00:20" << 333 << 333;
        QTest::newRow("count total zero leaves its bar")
            << 5 << 0 << 10ull << 5ull << 0ull << 0ull << "unknown" << 500 << -1;
        QTest::newRow("all files empty: size never moves")
            << 5 << 4 << 0ull << 0ull << 4ull << 2ull << "unknown" << -1 << 500;
        // Nothing remaining is a known time of zero, not an unknown one.
        QTest::newRow("finished run")
            << 42 << 2 << 10ull << 10ull << 2ull << 2ull << "00:00:00" << 1000 << 1000;
        // 1 byte of 4 TiB after an hour: the estimate is far beyond a day and is
        // clamped instead of wrapping into a negative or small time.
        QTest::newRow("estimate clamped")
            << 3600 << 100 << (4ull << 40) << 1ull << 100ull << 1ull << "23:59:59" << 0 << 10;
    }

    void labelsAndBars()
    {
        QFETCH(int, elapsedSeconds);
        QFETCH(int, records);
        QFETCH(qulonglong, totalSize);
        QFETCH(qulonglong, sizeChecked);
        QFETCH(qulonglong, totalCount);
        QFETCH(qulonglong, countChecked);
        QFETCH(QString, left);
        QFETCH(int, sizeBar);
        QFETCH(int, countBar);

        MainWindow w(nullptr);
        // No row expects 7, so a bar that was left alone can be told from one that was set to 0.
        w.ui->sizeProgressBar->setValue(7);
        w.ui->countProgressBar->setValue(7);
        setRun(records, totalSize, sizeChecked, totalCount, countChecked);
        // Taken after the window is built, so its construction does not count as elapsed time. A
        // delay of d ms before the tick adds d to the elapsed time and, with 1 of 3 done, 2d to
        // the estimate.
        w.startTime = QTime::currentTime().addSecs(-elapsedSeconds);
        tick(w);

        QCOMPARE(w.elapsedLabel->text(),
            QStringLiteral("Time elipsated: ") + QTime(0, 0).addSecs(elapsedSeconds).toString("hh:mm:ss"));
        QCOMPARE(w.leftLabel->text(), QStringLiteral("Time left: ") + left);
        QCOMPARE(w.ui->sizeProgressBar->value(), sizeBar < 0 ? 7 : sizeBar);
        QCOMPARE(w.ui->countProgressBar->value(), countBar < 0 ? 7 : countBar);
    }

    void estimateNeverNegative()
    {
        // Every product that overflowed 64 or 32 bits in a naive computation.
        const uint64_t big = ~uint64_t(0) / 3;
        // 86399999 is the last millisecond of a day, the longest time that two times of day can
        // lie apart.
        for (int64_t elapsed : { int64_t(1), int64_t(1000), int64_t(86399999) })
            for (uint64_t total : { uint64_t(2), uint64_t(1) << 40, big })
                for (uint64_t done : { uint64_t(1), total / 2, total }) {
                    // Size and count get the same pair, so neither estimate can hide a bad value
                    // of the other behind the smaller one.
                    const int64_t left = timeLeftMs(elapsed, total, done, total, done);
                    QVERIFY(left >= 0);
                    QVERIFY(left <= 86399000);
                }
        QCOMPARE(timeLeftMs(10000, 1000, 100, 10, 5), int64_t(10000));
        QCOMPARE(progressPermille(1, 3), 333);
        // Multiplying this count by 1000 first would wrap in 64 bits; the result must still be
        // full scale.
        QCOMPARE(progressPermille(~uint64_t(0), ~uint64_t(0)), 1000);
    }

    void elapsedWrapsAtMidnight()
    {
        // 10 s up to midnight and 5 s after it. A plain difference would be -86385 s; one day
        // added gives 15 s.
        QCOMPARE(elapsedOfDay(QTime(23, 59, 50), QTime(0, 0, 5)), int64_t(15000));
        QCOMPARE(elapsedOfDay(QTime(1, 0), QTime(1, 0)), int64_t(0));
    }

    void tableRefreshAndScroll()
    {
        MainWindow w(nullptr);
        w.show();
        setRun(5, 0, 0, 5, 0);
        w.tableModel.setFileList(&files);
        // Created after the model got its list, so it counts just what the ticks emit.
        QSignalSpy changed(&w.tableModel, &QAbstractItemModel::dataChanged);

        // The cursor names the next record to hand out: rows through it are announced.
        files_it = std::next(files.begin(), 2);
        w.ui->scrollCheckBox->setChecked(false);
        w.ui->tableView->setCurrentIndex(w.sortModel.index(0, 0));
        tick(w);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 2);
        QCOMPARE(w.ui->tableView->currentIndex().row(), 0); // Scroll off: untouched

        // Everything handed out: the refresh reaches the last row and Scroll shows it.
        files_it = files.end();
        w.ui->scrollCheckBox->setChecked(true);
        tick(w);
        QCOMPARE(changed.count(), 2);
        // Starts at row 2 again, because that record was merely next in turn at the first tick.
        // The cursor now stands past the end, so the range stops at the last row, 4.
        QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 2);
        QCOMPARE(changed.at(1).at(1).toModelIndex().row(), 4);
        QCOMPARE(w.ui->tableView->currentIndex().row(), 4);
        QCOMPARE(w.ui->tableView->currentIndex().column(), 1);

        w.tableModel.setFileList(nullptr);
    }

    void emptyTableIsNotRefreshed()
    {
        MainWindow w(nullptr);
        setRun(0, 0, 0, 0, 0);
        w.tableModel.setFileList(&files);
        QSignalSpy changed(&w.tableModel, &QAbstractItemModel::dataChanged);
        tick(w);
        // With no records there is no last row, and a range from 0 to -1 would name cells that do
        // not exist.
        QCOMPARE(changed.count(), 0);
        w.tableModel.setFileList(nullptr);
    }
};

QTEST_MAIN(ProgressTest)
#include "tst_progress.moc"
