// The list loading step in a real window: the list under the media line
// edit's directory fills files, the two failures show their text in the status
// label and in a critical box, and an abort stops the load without a box.

#include "app/mainwindow.h"
#include "engine/rundata.h"
#include "steps/loadlisttask.h"
#include "support/messageboxanswerer.h"
#include "support/processfigures.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <unistd.h>

// Drives the list loading step through the window's runTask and reads the outcome from the global
// files, the status label and the boxes that MessageBoxAnswerer collected. init gives each row a
// new window and a new temporary directory whose path goes into the media line edit. The tests
// then place gostsums.txt there, as a file or as a link, before they call run. cleanup resets the
// globals, so each row starts without records.
class TestLoadListTask : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup() { resetAll(); }
    void loadsTheListUnderTheMediaPoint_data();
    void loadsTheListUnderTheMediaPoint();
    void failuresAreShownInTheStatusAndABox_data();
    void failuresAreShownInTheStatusAndABox();
    void abortStopsTheLoad();

private:
    bool run();
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTemporaryDir> media;
};

void TestLoadListTask::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true); // the window's settings stay out of the user's
}

void TestLoadListTask::init()
{
    window.reset(new MainWindow);
    // The old directory is removed with its QTemporaryDir, so a list written by an earlier row
    // cannot be found by this one.
    media.reset(new QTemporaryDir);
    QVERIFY(media->isValid());
    window->ui->mediaLineEdit->setText(media->path());
}

bool TestLoadListTask::run()
{
    return window->runTask(new LoadListTask(window.get()));
}

void TestLoadListTask::loadsTheListUnderTheMediaPoint_data()
{
    QTest::addColumn<bool>("trailingSlash");
    QTest::newRow("media point") << false;
    QTest::newRow("media point with a slash") << true;
}

void TestLoadListTask::loadsTheListUnderTheMediaPoint()
{
    QFETCH(bool, trailingSlash);
    QFile list(media->filePath("gostsums.txt"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // Of these five lines the comment and the "dddd" line, which has no path, give no record. The
    // two lines for "/usr/bin/b" share one, so two records remain.
    list.write("# reference sums\r\n"
               "bbbb /usr/bin/b\r\n"
               "aaaa /usr/bin/a\r\n"
               "cccc /usr/bin/b\r\n"
               "dddd\r\n");
    list.close();
    if (trailingSlash)
        window->ui->mediaLineEdit->setText(media->path() + "/");

    // Counted with the window already built, so that the step's own thread is the difference being
    // watched.
    const int threadsBefore = threadCount();
    MessageBoxAnswerer answerer;
    QVERIFY(run());
    QVERIFY(answerer.boxes.isEmpty());
    QCOMPARE(window->statusLabel->text(), QStringLiteral("Reading list of files for checking..."));
    QCOMPARE(files.size(), size_t(2));
    // "/usr/bin/a" stands second in the file but is expected first here: the records are ordered
    // by path, not by line.
    QCOMPARE(QByteArray(files.front()->fileName), QByteArray("/usr/bin/a"));
    QCOMPARE(QByteArray(files.back()->fileName), QByteArray("/usr/bin/b"));
    QCOMPARE(QByteArray(files.back()->sums.front()), QByteArray("cccc")); // the sum added last comes first
    QCOMPARE(QByteArray(files.back()->sums.back()), QByteArray("bbbb"));
    QCOMPARE(files.front()->state.load(), int(StateNotVerified));
    // The step's thread is gone with the step (the system may take a moment to
    // remove a thread that has returned).
    QTRY_COMPARE(threadCount(), threadsBefore);
}

void TestLoadListTask::failuresAreShownInTheStatusAndABox_data()
{
    QTest::addColumn<QString>("listTarget"); // what gostsums.txt is; empty: missing
    QTest::addColumn<bool>("othersLink"); // gostsums.txt is a link of another user than root
    QTest::addColumn<QString>("text");
    // With an empty target the test makes no link, so there is nothing to open at the list's path.
    QTest::newRow("missing list") << QString() << false
                                  << QStringLiteral("Check failed: cant open list of files");
    QTest::newRow("a directory") << QStringLiteral("/") << false
                                 << QStringLiteral("Check failed: cant open list of files");
    // The relative target is resolved from the link's own directory, so it names the file "list"
    // written beside it.
    QTest::newRow("another user's link to a list")
        << QStringLiteral("list") << true << QStringLiteral("Check failed: cant open list of files");
    // This file can be opened, but reading from its start fails because nothing is mapped at
    // address zero. That reaches the second failure text instead of the first.
    QTest::newRow("read error") << QStringLiteral("/proc/self/mem") << false
                                << QStringLiteral("Check failed: error during load list of files");
}

void TestLoadListTask::failuresAreShownInTheStatusAndABox()
{
    QFETCH(QString, listTarget);
    QFETCH(bool, othersLink);
    QFETCH(QString, text);
    const QString listPath = media->filePath("gostsums.txt");
    if (othersLink) {
        if (geteuid() != 0)
            QSKIP("a link of another user needs root to be made (and is refused for root only)");
        QFile list(media->filePath(listTarget));
        QVERIFY(list.open(QIODevice::WriteOnly) && list.write("aaaa /usr/bin/a\n") > 0);
        list.close();
    }
    if (!listTarget.isEmpty())
        QVERIFY(QFile::link(listTarget, listPath));
    // lchown changes the owner of the link itself. The list behind it keeps its owner, so the link
    // alone makes the difference.
    if (othersLink)
        QVERIFY(lchown(QFile::encodeName(listPath).constData(), 1000, 1000) == 0);

    MessageBoxAnswerer answerer;
    QVERIFY(!run());
    QCOMPARE(window->statusLabel->text(), text);
    // Exactly one box: the failure is reported once.
    QCOMPARE(answerer.boxes.size(), 1);
    const ShownBox &box = answerer.boxes.first();
    QCOMPARE(box.title, QStringLiteral("Integrity verification"));
    QCOMPARE(box.text, text);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // A failed load must leave no records behind, in the read error row as well.
    QVERIFY(files.empty());
}

void TestLoadListTask::abortStopsTheLoad()
{
    // Long enough that the load is still reading when the abort arrives.
    const int lines = 400000;
    {
        // The file lives in its own block, so that it is flushed and closed before the step starts
        // to read.
        QFile list(media->filePath("gostsums.txt"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        QByteArray chunk;
        for (int i = 0; i < lines; ++i) {
            chunk += "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500 /usr/share/doc/p"
                + QByteArray::number(i) + "/copyright\n";
            // Lines are gathered into pieces of just over 1 MiB to avoid 400000 small writes; the
            // write after the loop stores the remainder.
            if (chunk.size() > (1 << 20)) {
                list.write(chunk);
                chunk.clear();
            }
        }
        list.write(chunk);
    }

    MessageBoxAnswerer answerer;
    QTimer::singleShot(0, [this] {
        // A failing QVERIFY returns from this lambda only, which keeps the next line from using a
        // null task while the load goes on.
        QVERIFY(window->currentTask);
        window->currentTask->abort();
    });
    QVERIFY(!run());
    QCOMPARE(window->statusLabel->text(), QStringLiteral("Verifycation aborted by user"));
    QVERIFY(answerer.boxes.isEmpty());
    // Every line names a different path, so a complete load would give 400000 records; fewer means
    // that it stopped on the way.
    QVERIFY(files.size() < size_t(lines));
    QVERIFY(!window->currentTask);
}

QTEST_MAIN(TestLoadListTask)
#include "tst_loadlisttask.moc"
