// The window under real process limits. Run by root, the test runs as a user
// that owns no other process, so RLIMIT_NPROC counts exactly its own threads
// (run by another user, the process limits are not tested). With no thread
// to spare, a threaded step and the verification fail with a clear text
// instead of waiting for threads that never started; with a few, the run
// completes on the threads it got. Under an address-space limit too small for
// the list, the run fails with a clear text instead of aborting.

#include "app/mainwindow.h"
#include "engine/list/listloader.h"
#include "engine/rundata.h"
#include "engine/vertask.h"
#include "support/filedigest.h"
#include "support/fixturefiles.h"
#include "support/hangguard.h"
#include "support/messageboxanswerer.h"
#include "support/processfigures.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

bool runsAsFreshUser = false;
const char needsFreshUser[] = "needs root, to run as a user that owns no other process";

rlim_t threadsNow()
{
    return rlim_t(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Lets the process have `spare` more threads than it has now; the soft limit
// can be raised again up to the hard one.
bool allowMoreThreads(rlim_t spare)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NPROC, &limit) != 0)
        return false;
    limit.rlim_cur = threadsNow() + spare;
    return setrlimit(RLIMIT_NPROC, &limit) == 0;
}

void liftLimit()
{
    struct rlimit limit;
    getrlimit(RLIMIT_NPROC, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NPROC, &limit);
}

} // namespace

class WindowLimitsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir media;
    QByteArray list;

    void prepare(MainWindow &window)
    {
        window.ui->mediaLineEdit->setText(media.path());
        window.ui->forceCheckBox->setChecked(true);
        window.ui->forceListWidget->clear();
        window.ui->ignoreListWidget->clear();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(media.isValid());
        for (int i = 0; i < 30; ++i) {
            const QByteArray path = QFile::encodeName(media.path()) + "/file-" + QByteArray::number(i);
            QVERIFY(writeFile(path, QByteArray(5000 + i, 'k')));
            list += digestOf(path) + ' ' + path + '\n';
        }
        QVERIFY(writeFile(QFile::encodeName(media.path()) + "/gostsums.txt", list));
    }

    void cleanup()
    {
        liftLimit();
        resetAll();
    }

    void noThreadForAStep()
    {
        if (!runsAsFreshUser)
            QSKIP(needsFreshUser);
        MainWindow window;
        prepare(window);
        MessageBoxAnswerer answerer;
        QVERIFY(allowMoreThreads(0));
        QTest::mouseClick(window.ui->startToolButton, Qt::LeftButton); // returns when the run has ended
        liftLimit();
        const QString failure = QStringLiteral("Check failed: cant start thread");
        QCOMPARE(window.statusLabel->text(), failure);
        QCOMPARE(answerer.texts(), QStringList { failure });
        QVERIFY(window.ui->startToolButton->isEnabled());
        QVERIFY(window.currentTask == nullptr);
    }

    void noThreadForTheVerification()
    {
        if (!runsAsFreshUser)
            QSKIP(needsFreshUser);
        MainWindow window;
        QCOMPARE(loadChecksumList((QFile::encodeName(media.path()) + "/gostsums.txt").constData(), files),
            int(ListLoaded));
        MessageBoxAnswerer answerer;
        QVERIFY(allowMoreThreads(0));
        const bool verified = window.runTask(new VerTask(&window));
        liftLimit();
        QVERIFY(!verified);
        const QString failure = QStringLiteral("Check failed: cant start verification threads");
        QCOMPARE(window.statusLabel->text(), failure);
        QCOMPARE(answerer.texts(), QStringList { failure });
        QCOMPARE(count_checked, uint64_t(0));
    }

    void fewThreadsCompleteTheRun()
    {
        if (!runsAsFreshUser)
            QSKIP(needsFreshUser);
        MainWindow window;
        prepare(window);
        MessageBoxAnswerer answerer;
        QVERIFY(allowMoreThreads(2));
        QTest::mouseClick(window.ui->startToolButton, Qt::LeftButton);
        liftLimit();
        QCOMPARE(window.statusLabel->text(), QStringLiteral("Check complete"));
        QVERIFY(answerer.texts().isEmpty());
        QCOMPARE(OK_files.size(), size_t(30));
        QCOMPARE(count_checked, uint64_t(30));
        window.tableModel.setFileList(nullptr);
    }

    void outOfMemoryWhileLoading()
    {
        if (HangGuard::sanitized())
            QSKIP("a sanitizer's runtime cannot work under an address-space limit");
        QTemporaryDir longMedia;
        QByteArray longList;
        for (int i = 0; i < 400000; ++i)
            longList += QByteArray(64, 'a') + " /absent/" + QByteArray::number(i) + '\n';
        QVERIFY(writeFile(QFile::encodeName(longMedia.path()) + "/gostsums.txt", longList));
        longList.clear();
        longList.squeeze();

        MainWindow window;
        prepare(window);
        window.ui->mediaLineEdit->setText(longMedia.path());
        MessageBoxAnswerer answerer;
        const rlim_t used = rlim_t(addressSpaceInUse());
        QVERIFY(used > 0);
        struct rlimit saved;
        QVERIFY(getrlimit(RLIMIT_AS, &saved) == 0);
        struct rlimit limited = saved;
        limited.rlim_cur = used + (rlim_t(48) << 20); // far below what 400,000 records take
        QVERIFY(setrlimit(RLIMIT_AS, &limited) == 0);
        QTest::mouseClick(window.ui->startToolButton, Qt::LeftButton);
        QVERIFY(setrlimit(RLIMIT_AS, &saved) == 0);
        const QString failure = QStringLiteral("Check failed: out of memory");
        QCOMPARE(window.statusLabel->text(), failure);
        QCOMPARE(answerer.texts(), QStringList { failure });
        QVERIFY(files.empty());
        QVERIFY(window.ui->startToolButton->isEnabled());
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists: from here on this process is the only one of
    // its user, so the process limit counts its threads and nothing else.
    // A number no account uses, taken from the process id so that two runs of
    // the suite at once do not share it.
    const uid_t user = uid_t(3000000 + getpid());
    if (geteuid() == 0 && setresgid(user, user, user) == 0 && setresuid(user, user, user) == 0)
        runsAsFreshUser = true;
    // One malloc arena for every thread: an arena left by a thread that ended
    // is reserved address space counted as in use, yet free for the next
    // thread, and would let the list load under the limit.
    mallopt(M_ARENA_MAX, 1);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    WindowLimitsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowlimits.moc"
