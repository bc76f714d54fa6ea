// The report step in the real window: it writes the checked reports only, names every
// report it could not write (missing or read-only directory, full file system) with the
// system's reason in the status label and a critical box while the others are still
// written, and an abort leaves every target as it was.

#include "reportfixture.h"

#include "app/mainwindow.h"
#include "app/reportchoice.h"
#include "reports/genreportstask.h"
#include "support/messageboxanswerer.h"
#include "support/showntext.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <clocale>
#include <memory>
#include <unistd.h>

namespace
{

// ResultFixture::add copies exactly 64 bytes from the current sum it is given, so this must not be
// shorter. Listed and computed sums are equal for each record here; the outcome comes from the
// state alone.
const QByteArray sum(64, 'a');

void fillResults(ResultFixture &fixture, int count)
{
    for (int i = 0; i < count; ++i) {
        QByteArray name = "/usr/share/some/rather/long/directory/name/file-number-" + QByteArray::number(i);
        // The remainder walks through four consecutive states from StateIntact on: with 8 records
        // each state gets two, and number 7 lands in the fourth. EACCES is stored whatever the
        // state.
        fixture.add(name, { sum.constData() }, IFIState(StateIntact + i % 4), sum.constData(), EACCES);
    }
}

// Borrowed widgets of a window's form; not to be used after that window is gone.
struct Report {
    QCheckBox *box;
    QLineEdit *path;
};

// Matches the step's message only while both are made under the same locale, which initTestCase
// sets to C.
QString reasonFor(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

} // namespace

class TestGenReportsTask : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void writesCheckedReportsOnly();
    void failureNamesPathAndReason_data();
    void failureNamesPathAndReason();
    void severalFailuresAreListed();
    void pathsWithMarkupShowAsText_data();
    void pathsWithMarkupShowAsText();
    void pathsWithControlsShowEscaped();
    void abortLeavesTargetsAsTheyWere();

private:
    // Runs one report step through the window's runner; a watchdog aborts a step
    // that does not end.
    bool runStep(MainWindow &window)
    {
        // The timeout is delivered only while events are processed, that is, during runTask. The
        // timer is local, so it cannot fire into a later step.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, &window, [&window] {
            // The timeout may come when no task is current.
            if (window.currentTask)
                window.currentTask->abort();
        });
        watchdog.start(60000);
        return window.runTask(new GenReportsTask(&window));
    }

    // Every kind's controls, in the order of the table.
    QList<Report> reportsOf(MainWindow &window)
    {
        QList<Report> reports;
        for (const ReportKindRow &row : reportKinds) {
            const ReportControls controls = reportControls(window.ui, row.kind);
            reports.push_back({ controls.chosen, controls.path });
        }
        return reports;
    }

    // A member, so that the directory outlasts all the windows of the tests.
    QTemporaryDir settingsHome;
};

void TestGenReportsTask::initTestCase()
{
    // The window reads and writes its saved settings: keep them away from the user's.
    QVERIFY(settingsHome.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsHome.path()));
    QStandardPaths::setTestModeEnabled(true);
    // Comes after the application object is made, which takes the locale from the environment; set
    // earlier, this would be overridden and strerror could answer in the user's language.
    setlocale(LC_ALL, "C");
}

void TestGenReportsTask::init()
{
    // Each window starts from no saved settings: no report is checked that the case
    // does not check itself.
    QSettings().clear();
}

void TestGenReportsTask::writesCheckedReportsOnly()
{
    ResultFixture fixture;
    fillResults(fixture, 8);
    QTemporaryDir dir;
    MainWindow window;
    QList<Report> reports = reportsOf(window);
    // All but the HTML report, the kinds after the three included.
    QStringList paths, written;
    for (const ReportKindRow &row : reportKinds) {
        const QString name = QStringLiteral("r.") + QLatin1String(row.option);
        paths << dir.filePath(name);
        reports[row.kind].path->setText(paths.last());
        reports[row.kind].box->setChecked(row.kind != ReportKindHtml);
        if (row.kind != ReportKindHtml)
            written << name;
    }
    MessageBoxAnswerer answerer;

    QVERIFY(runStep(window));
    QVERIFY(answerer.texts().isEmpty());
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Generating reports..."));
    QVERIFY(readAll(paths[ReportKindText]).contains("/file-number-7\t"));
    QVERIFY(readAll(paths[ReportKindXml]).endsWith("</report>"));
    written.sort();
    QCOMPARE(entriesOf(dir.path()), written);
}

void TestGenReportsTask::failureNamesPathAndReason_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("failing"); // 0 text, 1 HTML, 2 XML
    QTest::newRow("missing directory, text report") << "missing" << 0;
    QTest::newRow("read-only directory, HTML report") << "readonly" << 1;
    QTest::newRow("full file system, XML report") << "full" << 2;
}

void TestGenReportsTask::failureNamesPathAndReason()
{
    QFETCH(QString, failure);
    QFETCH(int, failing);
    ResultFixture fixture;
    QTemporaryDir goodDir;
    QTemporaryDir badDir;
    QVERIFY(goodDir.isValid() && badDir.isValid());
    const QByteArray previous = "previous report\n";
    QString failingPath = badDir.filePath("report");
    int error = 0;
    std::unique_ptr<TmpfsMount> mount;
    bool chmodded = false;

    if (failure == "missing") {
        fillResults(fixture, 8);
        failingPath = badDir.filePath("gone/report");
        error = ENOENT;
    } else if (failure == "readonly") {
        fillResults(fixture, 8);
        if (geteuid() == 0) {
            mount.reset(new TmpfsMount(badDir.path(), "size=64k,mode=0755"));
            if (!mount->mounted())
                QSKIP(qPrintable("cannot mount a tmpfs: " + mount->why()));
            QVERIFY(writeFile(failingPath, previous));
            QVERIFY(mount->remountReadOnly());
            error = EROFS;
        } else {
            // A report already there would be written in place, as fopen("w") writes it: the
            // directory refuses a new one.
            QVERIFY(QFile::setPermissions(badDir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            chmodded = true;
            error = EACCES;
        }
    } else {
        if (geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root");
        mount.reset(new TmpfsMount(badDir.path(), "size=64k,mode=0755"));
        if (!mount->mounted())
            QSKIP(qPrintable("cannot mount a tmpfs: " + mount->why()));
        fillResults(fixture, 2000); // none of the reports fits into 64 KiB
        QVERIFY(writeFile(failingPath, previous));
        error = ENOSPC;
    }
    const bool hadPrevious = QFileInfo(failingPath).isFile();
    QStringList badEntries = entriesOf(badDir.path());

    MainWindow window;
    QList<Report> reports = reportsOf(window);
    const QStringList goodNames = { "r.txt", "r.html", "r.xml" };
    for (int i = 0; i < 3; ++i) {
        reports[i].path->setText(i == failing ? failingPath : goodDir.filePath(goodNames[i]));
        reports[i].box->setChecked(true);
    }
    MessageBoxAnswerer answerer;
    bool result = runStep(window);
    if (chmodded)
        QFile::setPermissions(
            badDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QVERIFY(!result);
    const QString text
        = QStringLiteral("Check failed: cant write report %1: %2").arg(failingPath, reasonFor(error));
    QCOMPARE(window.statusLabel->text(), text);
    QCOMPARE(answerer.texts(), QStringList { text });
    QCOMPARE(answerer.icons().value(0), QMessageBox::Critical);
    QCOMPARE(answerer.boxes.value(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // The other two reports are complete; the failing one left nothing new behind.
    QStringList expectedGood;
    for (int i = 0; i < 3; ++i) {
        if (i == failing)
            continue;
        expectedGood << goodNames[i];
        QByteArray content = readAll(goodDir.filePath(goodNames[i]));
        QVERIFY2(content.contains("/file-number-7"), qPrintable(goodNames[i]));
    }
    expectedGood.sort();
    QCOMPARE(entriesOf(goodDir.path()), expectedGood);
    QCOMPARE(entriesOf(badDir.path()), badEntries);
    if (hadPrevious)
        QCOMPARE(readAll(failingPath), previous);
}

void TestGenReportsTask::severalFailuresAreListed()
{
    ResultFixture fixture;
    fillResults(fixture, 8);
    QTemporaryDir dir;
    // A directory with the name of the target makes the XML report fail with EISDIR, while the
    // text report fails with ENOENT.
    QVERIFY(QDir(dir.path()).mkdir("in-the-way.xml"));
    const QString missing = dir.filePath("gone/r.txt");
    const QString html = dir.filePath("r.html");
    const QString inTheWay = dir.filePath("in-the-way.xml");
    MainWindow window;
    QList<Report> reports = reportsOf(window);
    const QStringList paths = { missing, html, inTheWay };
    for (int i = 0; i < 3; ++i) {
        reports[i].path->setText(paths[i]);
        reports[i].box->setChecked(true);
    }
    MessageBoxAnswerer answerer;

    QVERIFY(!runStep(window));
    const QString status = QStringLiteral("Check failed: cant write reports %1, %2").arg(missing, inTheWay);
    QCOMPARE(window.statusLabel->text(), status);
    // With several failures the status holds only the paths, and the box adds one line with the
    // reason for each. A single failure has its reason in the status itself.
    QCOMPARE(answerer.texts(),
        QStringList { status + "\n" + missing + ": " + reasonFor(ENOENT) + "\n" + inTheWay + ": "
            + reasonFor(EISDIR) });
    QCOMPARE(answerer.icons().value(0), QMessageBox::Critical);
    QVERIFY(readAll(html).endsWith("</body></html>"));
    QCOMPARE(entriesOf(dir.path()), QStringList({ "in-the-way.xml", "r.html" }));
}

void TestGenReportsTask::pathsWithMarkupShowAsText_data()
{
    QTest::addColumn<QStringList>("names"); // of the reports that fail, under a missing directory
    // The slash in the closing tag splits this name into two path components; both lie under the
    // missing directory, so the report fails all the same.
    QTest::newRow("one report") << QStringList { "<h1>big</h1> a<b &amp;.txt" };
    // The empty name stands for a report that is checked and succeeds, between two that fail.
    QTest::newRow("several reports") << QStringList { "<h1>big</h1>.txt", "", "a<b>&lt;.xml" };
}

// A path is text: the status label and the box show it as it is, markup and all.
void TestGenReportsTask::pathsWithMarkupShowAsText()
{
    QFETCH(QStringList, names);
    ResultFixture fixture;
    fillResults(fixture, 4);
    QTemporaryDir dir;
    MainWindow window;
    QList<Report> reports = reportsOf(window);
    for (int i = 0; i < 3; ++i) {
        const QString name = names.value(i);
        // value() gives an empty string past the end of names, so in the row with one name the
        // HTML and XML reports get the writable path but stay unchecked.
        reports[i].path->setText(name.isEmpty() ? dir.filePath("r.html") : dir.filePath("gone/" + name));
        reports[i].box->setChecked(i < names.size());
    }
    MessageBoxAnswerer answerer;

    QVERIFY(!runStep(window));
    const QString status = window.statusLabel->text();
    for (const QString &name : names)
        QVERIFY2(name.isEmpty() || status.contains("/gone/" + name), qPrintable(status));
    // If the label took the path for rich text, the tags would vanish and &amp; would show as a
    // bare ampersand, so the shown text would differ from the one set.
    QCOMPARE(shownText(window.statusLabel), status);
    QCOMPARE(answerer.boxes.size(), 1);
    QVERIFY(answerer.boxes[0].text.startsWith(status));
    QCOMPARE(answerer.boxes[0].shown, answerer.boxes[0].text);
}

// A path with a bidirectional override or a line break is shown escaped as
// the command line prints it, in the status label and in the box: it can
// neither reorder the reason after it nor hide it on another line.
void TestGenReportsTask::pathsWithControlsShowEscaped()
{
    ResultFixture fixture;
    fillResults(fixture, 4);
    QTemporaryDir dir;
    MainWindow window;
    QList<Report> reports = reportsOf(window);
    reports[0].path->setText(dir.filePath(QString::fromUtf8("gone/evil\u202etxt.lmth\r\u2028x")));
    reports[0].box->setChecked(true);
    reports[1].box->setChecked(false);
    reports[2].box->setChecked(false);
    MessageBoxAnswerer answerer;

    QVERIFY(!runStep(window));
    const QString shownPath = dir.filePath("gone/evil\\xe2\\x80\\xaetxt.lmth\\r\\xe2\\x80\\xa8x");
    QCOMPARE(window.statusLabel->text(),
        QStringLiteral("Check failed: cant write report %1: No such file or directory").arg(shownPath));
    QCOMPARE(answerer.boxes.size(), 1);
    QVERIFY2(
        answerer.boxes[0].text.startsWith(window.statusLabel->text()), qPrintable(answerer.boxes[0].text));
    for (const QChar hidden : { QChar(0x202e), QChar(0x2028), QChar('\r') })
        QVERIFY(!answerer.boxes[0].text.contains(hidden));
}

void TestGenReportsTask::abortLeavesTargetsAsTheyWere()
{
    ResultFixture fixture;
    fillResults(fixture, 400000);
    QTemporaryDir dir;
    MainWindow window;
    QList<Report> reports = reportsOf(window);
    const QStringList names = { "r.txt", "r.html", "r.xml" };
    for (int i = 0; i < 3; ++i) {
        QVERIFY(writeFile(dir.filePath(names[i]), "previous\n"));
        reports[i].path->setText(dir.filePath(names[i]));
        reports[i].box->setChecked(true);
    }
    MessageBoxAnswerer answerer;
    // Abort as the run control does, once the first report is being written.
    bool abortSent = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, &window, [&] {
        if (!abortSent && unnamedReportBytes(dir.path()) > 0 && window.currentTask) {
            window.currentTask->abort();
            abortSent = true;
        }
    });
    watch.start(0);

    QVERIFY(!runStep(window));
    watch.stop();
    QVERIFY(abortSent);
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Verifycation aborted by user"));
    QVERIFY(answerer.texts().isEmpty());
    for (const QString &name : names)
        QCOMPARE(readAll(dir.filePath(name)), QByteArray("previous\n"));
    QCOMPARE(entriesOf(dir.path()), QStringList({ "r.html", "r.txt", "r.xml" }));
}

QTEST_MAIN(TestGenReportsTask)
#include "tst_genreportstask.moc"
