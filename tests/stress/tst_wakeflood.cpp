// SIGURG, the signal the engine wakes its own readers with, sent to the window
// process in a flood from outside while its workers hash and while its report
// step writes into a FIFO whose reader is slow: the run completes with the
// outcomes and the report of a run left alone.

#include "app/mainwindow.h"
#include "engine/rundata.h"
#include "engine/system/threadwake.h"
#include "stressfixture.h"
#include "support/messageboxanswerer.h"
#include "support/runwindow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

// What one run leaves to compare. The states are keyed by file name and the report lines are
// sorted, so neither comparison depends on the order in which files were finished or written.
struct RunResult {
    QString status;
    QStringList messages; // of the message boxes shown
    std::map<QByteArray, int> states;
    QList<QByteArray> reportLines; // sorted, without the dated header
};

// Reads the FIFO slowly until the run is over and no writer is left.
class SlowFifoReader
{
public:
    explicit SlowFifoReader(const QByteArray &fifo)
        : fd(::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
        , thread([this] { readSlowly(); })
    {
    }
    ~SlowFifoReader() { finish(); }
    // Can be called twice: the destructor then finds the thread already joined and fd at -1. The
    // text is read only after the join, so it needs no lock.
    QByteArray finish()
    {
        runOver.store(true);
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        return text;
    }

private:
    void readSlowly()
    {
        char chunk[2048];
        for (;;) {
            // A read of 0 means that no writer has the FIFO open, which is also so before the
            // report step opens it, so it ends the loop only once runOver is set. An open but
            // empty FIFO gives -1 and the loop goes on.
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0)
                text.append(chunk, int(n));
            else if (n == 0 && runOver.load())
                return;
            // At most 2048 bytes are taken per 500 microseconds, about 4 MB a second, so a faster
            // writer finds the pipe full.
            usleep(500);
        }
    }

    int fd;
    std::atomic<bool> runOver { false };
    QByteArray text;
    // Declared last, as members are constructed in this order: fd, runOver and text must exist
    // before the thread starts to use them.
    std::thread thread;
};

} // namespace

class WakeFloodTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QByteArray media;
    QByteArray fifo;

    RunResult runWindow(bool flood)
    {
        RunResult result;
        MainWindow window;
        prepareRun(window, QFile::decodeName(media), QString());
        window.ui->txtCheckBox->setChecked(true);
        window.ui->txtPathLineEdit->setText(QFile::decodeName(fifo));
        window.show();
        MessageBoxAnswerer answerer;
        // Opened before the click, so that the report step finds a reader; O_NONBLOCK lets this
        // open return although there is no writer yet.
        SlowFifoReader reader(fifo);
        std::atomic<bool> running { true };
        std::thread flooder([&] {
            while (flood && running.load()) {
                // Sent to the process and not to one thread, so the kernel may deliver it to any
                // thread that does not block it.
                kill(getpid(), SIGURG);
                usleep(100);
            }
        });
        HangGuard guard(120);
        QTest::mouseClick(window.ui->startToolButton, Qt::LeftButton); // returns when the run has ended
        running.store(false);
        flooder.join();
        result.status = window.statusLabel->text();
        result.messages = answerer.texts();
        for (const IFI *record : files)
            result.states[QByteArray(record->fileName)] = record->state.load();
        result.reportLines = stress::withoutHeader(reader.finish()).split('\n');
        std::sort(result.reportLines.begin(), result.reportLines.end());
        window.tableModel.setFileList(nullptr);
        resetAll();
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()) + "/config");
        media = QFile::encodeName(dir.path()) + "/media";
        fifo = QFile::encodeName(dir.path()) + "/report.txt";
        QVERIFY(mkdir(media.constData(), 0755) == 0);
        QVERIFY(mkfifo(fifo.constData(), 0600) == 0);
        // The fixed seed gives the files the same content each time the test is run.
        std::mt19937_64 random(20);
        std::vector<std::pair<QByteArray, QByteArray>> entries;
        for (int i = 0; i < 300; ++i) {
            const QByteArray file = media + "/file-" + QByteArray::number(i);
            QVERIFY(writeFile(file, stress::randomBytes(random, 1000 + 3001 * size_t(i))));
            // Every fourth file, 75 of the 300, is listed with a sum that is not its own; the
            // other 225 match.
            entries.emplace_back(i % 4 ? digestOf(file) : QByteArray(64, 'e'), file);
        }
        for (int i = 0; i < 4000; ++i)
            entries.emplace_back(QByteArray(64, 'f'), media + "/absent-" + QByteArray::number(i));
        QVERIFY(stress::writeList(media + "/gostsums.txt", entries));
    }

    void floodChangesNothing()
    {
        const RunResult quiet = runWindow(false);
        QCOMPARE(quiet.status, QStringLiteral("Check complete"));
        QCOMPARE(quiet.messages, QStringList());
        // 300 files and 4000 absent names make 4300 distinct keys; a record lost or listed under a
        // wrong name would show here, before the quiet run serves as the measure for the flooded
        // one.
        QCOMPARE(quiet.states.size(), size_t(4300));
        QVERIFY(quiet.reportLines.size() > 4300);
        const RunResult flooded = runWindow(true);
        QCOMPARE(flooded.status, quiet.status);
        QCOMPARE(flooded.messages, QStringList());
        QVERIFY(flooded.states == quiet.states);
        QCOMPARE(flooded.reportLines.size(), quiet.reportLines.size());
        QVERIFY(flooded.reportLines == quiet.reportLines);
    }
};

int main(int argc, char **argv)
{
    blockWakeSignal(); // as the programs do, before any thread starts
    QApplication app(argc, argv);
    WakeFloodTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wakeflood.moc"
