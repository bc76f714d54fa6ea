// The filtering and totals steps in a real window: the patterns come from the
// window's two list widgets, the status label shows each phase, the totals
// follow the files on disk, and an aborted step ends the run.

#include "app/mainwindow.h"
#include "engine/rundata.h"
#include "steps/applyfilterstask.h"
#include "steps/calctotalstask.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QListWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace
{

// No check in this file looks at the sums, only at paths, sizes and counts, so one value serves
// for the records.
const char sum[] = "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500";

void setPatterns(QListWidget *list, const QStringList &patterns)
{
    // Clearing first means the list holds exactly the given patterns. Passing an empty list leaves
    // none, which is how init removes whatever a new window may have put there.
    list->clear();
    list->addItems(patterns);
}

void addRecords(const QList<QByteArray> &paths)
{
    // Records are appended, so they stand in files in the order given. The front and std::next
    // checks in totalsFollowTheFiles depend on that.
    for (const QByteArray &path : paths)
        files.push_back(new IFI(path.constData(), sum));
}

QList<QByteArray> filePaths()
{
    QList<QByteArray> paths;
    for (const IFI *record : files)
        paths << QByteArray(record->fileName);
    return paths;
}

} // namespace

// Each test puts records into the global files, runs a step through the window's runTask and then
// reads the globals and the status label. init supplies a new window with empty pattern lists, and
// cleanup calls resetAll so that one row's records and totals do not reach the next.
class TestFilterTasks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup() { resetAll(); }
    void dropsIgnoredFilesUnlessForced_data();
    void dropsIgnoredFilesUnlessForced();
    void windowFilterTestReadsTheLists();
    void totalsFollowTheFiles();
    void everythingDroppedGivesZeroTotals();
    void abortedStepsEndTheRun();

private:
    std::unique_ptr<MainWindow> window;
};

void TestFilterTasks::init()
{
    // The new window is built before reset deletes the old one, so two windows exist for a moment
    // between tests.
    window.reset(new MainWindow);
    setPatterns(window->ui->forceListWidget, {});
    setPatterns(window->ui->ignoreListWidget, {});
}

void TestFilterTasks::dropsIgnoredFilesUnlessForced_data()
{
    QTest::addColumn<QStringList>("force");
    QTest::addColumn<QStringList>("ignore");
    QTest::addColumn<QList<QByteArray>>("kept");
    // The same five paths are loaded in dropsIgnoredFilesUnlessForced. The kept lists must follow
    // this order, because QCOMPARE compares them element by element.
    const QList<QByteArray> all { "/etc", "/etc/init.d/rc", "/etc/passwd", "/usr/bin/ls", "/ETC/x" };
    // "/etc/.*" matches "/etc/init.d/rc" and "/etc/passwd", but not "/etc", which lacks the second
    // slash, nor "/ETC/x", since case counts. The force pattern keeps the first of the two, so
    // just "/etc/passwd" goes.
    QTest::newRow("force beats ignore")
        << QStringList { "/etc/init.d/.*" } << QStringList { "/etc/.*" }
        << QList<QByteArray> { "/etc", "/etc/init.d/rc", "/usr/bin/ls", "/ETC/x" };
    QTest::newRow("no patterns") << QStringList() << QStringList() << all;
    QTest::newRow("invalid pattern drops nothing") << QStringList() << QStringList { "(" } << all;
    QTest::newRow("exact path") << QStringList() << QStringList { "/usr/bin/ls" }
                                << QList<QByteArray> { "/etc", "/etc/init.d/rc", "/etc/passwd", "/ETC/x" };
    // The first pattern matches none of the paths, so "/ETC/x" is dropped only if the second one
    // is tried too.
    QTest::newRow("second ignore pattern counts")
        << QStringList() << QStringList { "/nothing", "/ETC/.*" }
        << QList<QByteArray> { "/etc", "/etc/init.d/rc", "/etc/passwd", "/usr/bin/ls" };
}

void TestFilterTasks::dropsIgnoredFilesUnlessForced()
{
    QFETCH(QStringList, force);
    QFETCH(QStringList, ignore);
    QFETCH(QList<QByteArray>, kept);
    setPatterns(window->ui->forceListWidget, force);
    setPatterns(window->ui->ignoreListWidget, ignore);
    addRecords({ "/etc", "/etc/init.d/rc", "/etc/passwd", "/usr/bin/ls", "/ETC/x" });
    QVERIFY(window->runTask(new ApplyFiltersTask(window.get())));
    QCOMPARE(window->statusLabel->text(), QStringLiteral("Applying filters..."));
    QCOMPARE(filePaths(), kept);
}

void TestFilterTasks::windowFilterTestReadsTheLists()
{
    setPatterns(window->ui->forceListWidget, { "/etc/init.d/.*" });
    setPatterns(window->ui->ignoreListWidget, { "/etc/.*" });
    // These records never enter files; the window is asked about each one directly.
    const IFI kept("/etc/init.d/rc", sum), dropped("/etc/passwd", sum), outside("/usr/bin/ls", sum);
    QVERIFY(!window->isIgnored(&kept));
    QVERIFY(window->isIgnored(&dropped));
    QVERIFY(!window->isIgnored(&outside));
    // The lists as they are now, not as they were.
    setPatterns(window->ui->forceListWidget, {});
    QVERIFY(window->isIgnored(&kept));
}

void TestFilterTasks::totalsFollowTheFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile a(dir.filePath("a"));
    QVERIFY(a.open(QIODevice::WriteOnly) && a.write(QByteArray(1000, 'a')) == 1000);
    // Closing flushes the buffered bytes, so the file has its 1000 bytes on disk before the step
    // looks.
    a.close();
    QVERIFY(QFile::link(a.fileName(), dir.filePath("link")));
    addRecords({ QFile::encodeName(a.fileName()), QFile::encodeName(dir.filePath("missing")),
        QFile::encodeName(dir.filePath("link")) });

    QVERIFY(window->runTask(new CalcTotalsTask(window.get())));
    QCOMPARE(window->statusLabel->text(), QStringLiteral("Calculate total size of files..."));
    // The missing file still counts as one of the three but adds nothing to the size: 1000 + 0 +
    // 1000 = 2000.
    QCOMPARE(total_count, uint64_t(3));
    QCOMPARE(total_size, uint64_t(2000)); // the link counts with its target's size
    QCOMPARE(files.front()->size, int64_t(1000));
    QCOMPARE((*std::next(files.begin()))->size, int64_t(0));
}

void TestFilterTasks::everythingDroppedGivesZeroTotals()
{
    setPatterns(window->ui->ignoreListWidget, { ".*" });
    addRecords({ "/etc/passwd", "/usr/bin/ls" });
    // Totals other than zero beforehand show that the step stores its zeros even when there are no
    // records.
    total_size = 7;
    total_count = 7;
    QVERIFY(window->runTask(new ApplyFiltersTask(window.get())));
    QVERIFY(files.empty());
    QVERIFY(window->runTask(new CalcTotalsTask(window.get())));
    QCOMPARE(total_size, uint64_t(0));
    QCOMPARE(total_count, uint64_t(0));
}

void TestFilterTasks::abortedStepsEndTheRun()
{
    // Many records, so that both steps are still working when the abort comes.
    setPatterns(window->ui->ignoreListWidget, { "/a/.*[0-9]$" });
    // Every path made here ends in a digit and so matches the ignore pattern. A filtering run that
    // reached the end would leave files empty.
    for (int i = 0; i < 300000; ++i)
        files.push_back(new IFI(("/a/" + QByteArray::number(i)).constData(), sum));
    for (Task *task : std::initializer_list<Task *> {
             new ApplyFiltersTask(window.get()), new CalcTotalsTask(window.get()) }) {
        // The timer can fire only once an event loop runs, which is inside runTask, when
        // currentTask is the step of this round.
        QTimer::singleShot(0, [this] { window->currentTask->abort(); });
        QVERIFY(!window->runTask(task));
        QCOMPARE(window->statusLabel->text(), QStringLiteral("Verifycation aborted by user"));
    }
    QVERIFY(!files.empty()); // the filtering stopped before the end
    QCOMPARE(total_count, uint64_t(0)); // totals are stored whole or not at all
}

QTEST_MAIN(TestFilterTasks)
#include "tst_filtertasks.moc"
