// Listed files that change: deleted, truncated, grown, replaced by a directory, a
// FIFO, a socket, a device or a link, or made unreadable. Changed before the run
// each ends in its own state; changed by a thread racing the workers each still
// ends in a final state with a reason, and the run finishes.
//
// As root, permissions stop nobody: the checks then run with the file-system
// identity of "nobody" (setfsuid, which belongs to the calling thread and is
// inherited by the workers it starts), so that a file with mode 000 really cannot
// be opened.

#include "app/mainwindow.h"
#include "engine/list/listloader.h"
#include "engine/run/worker.h"
#include "engine/rundata.h"
#include "stressfixture.h"
#include "support/runwindow.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <map>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace stress;

namespace
{

const uid_t nobody = 65534;

// Runs the checks that the calling thread starts as "nobody" when the process is root.
class CheckingIdentity
{
public:
    CheckingIdentity()
    {
        if (geteuid() == 0)
            setfsuid(nobody);
    }
    ~CheckingIdentity()
    {
        if (geteuid() == 0)
            setfsuid(0);
    }
};

enum Mutation {
    Delete,
    Truncate,
    Grow,
    ToDirectory,
    ToFifo,
    ToSocket,
    ToDevice,
    ToLoop,
    Unreadable,
    Rewrite,
    MutationCount
};
const char *const mutationNames[] = { "delete", "truncate", "grow", "directory", "fifo", "socket", "device",
    "link loop", "unreadable", "rewrite" };

// The thread that changes the files keeps full rights, also when it was started
// from a thread that checks as "nobody".
void changeAsRoot()
{
    if (geteuid() == 0)
        setfsuid(0);
}

} // namespace

class FileMutationsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir tree;
    QByteArray root;
    std::vector<int> sockets;
    mode_t zeroMode = 0;

    // Changes path only while it is still a regular file and never through a link:
    // the race may have made it a FIFO or a socket (where a writer would wait for a
    // reader or get SIGPIPE) or a link to /dev/zero (whose mode must stay as it is).
    enum Change { Append, Replace, Cut, Lock };
    static void changeRegular(const QByteArray &path, Change change, const QByteArray &content = QByteArray())
    {
        const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            switch (change) {
            case Append:
                ::lseek(fd, 0, SEEK_END);
                (void)!::write(fd, content.constData(), size_t(content.size()));
                break;
            case Replace:
                (void)!::ftruncate(fd, 0);
                (void)!::write(fd, content.constData(), size_t(content.size()));
                break;
            case Cut:
                (void)!::ftruncate(fd, off_t(content.size()));
                break;
            case Lock:
                ::fchmod(fd, 0);
                break;
            }
        }
        ::close(fd);
    }

    // Changes the file at path; errors are ignored, the race may have changed it already.
    void mutate(const QByteArray &path, Mutation mutation, std::mt19937_64 &random)
    {
        const char *p = path.constData();
        auto clear = [&] {
            if (::unlink(p) != 0 && errno == EISDIR)
                ::rmdir(p);
            ::rmdir(p);
        };
        switch (mutation) {
        case Delete:
            clear();
            break;
        case Truncate:
            changeRegular(path, Cut, QByteArray(int(random() % 1024), 'x'));
            break;
        case Grow:
            changeRegular(path, Append, randomBytes(random, 65536));
            break;
        case ToDirectory:
            clear();
            ::mkdir(p, 0755);
            break;
        case ToFifo:
            clear();
            ::mkfifo(p, 0644);
            break;
        case ToSocket: {
            clear();
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            if (fd >= 0 && size_t(path.size()) < sizeof address.sun_path) {
                memcpy(address.sun_path, p, size_t(path.size()));
                ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
            }
            if (fd >= 0)
                sockets.push_back(fd);
            break;
        }
        case ToDevice:
            clear();
            ::symlink("/dev/zero", p);
            break;
        case ToLoop:
            clear();
            ::symlink(path.mid(path.lastIndexOf('/') + 1).constData(), p);
            break;
        case Unreadable:
            changeRegular(path, Lock);
            break;
        case Rewrite:
            changeRegular(path, Replace, randomBytes(random, size_t(random() % 300000)));
            break;
        default:
            break;
        }
    }

    // Fresh files f0..f(n-1) with their right sums in files, as the list loader makes them.
    void makeTree(int count, std::mt19937_64 &random)
    {
        resetAll();
        for (int fd : sockets)
            ::close(fd);
        sockets.clear();
        QVERIFY(QDir(QFile::decodeName(root)).removeRecursively());
        QVERIFY(::mkdir(root.constData(), 0755) == 0);
        std::vector<std::pair<QByteArray, QByteArray>> entries;
        for (int i = 0; i < count; ++i) {
            const QByteArray path = root + "/f" + QByteArray::number(i);
            QVERIFY(writeFile(path, randomBytes(random, 4096 + size_t(random() % 250000))));
            entries.emplace_back(digestOf(path), path);
        }
        const QByteArray list = QFile::encodeName(tree.path()) + "/gostsums.txt";
        QVERIFY(writeList(list, entries));
        QCOMPARE(loadChecksumList(list.constData(), files), int(ListLoaded));
        QCOMPARE(files.size(), size_t(count));
        QVERIFY(calcTotals());
    }

    static QString finalStateProblem()
    {
        const QString problem = runDataProblem();
        if (!problem.isEmpty())
            return problem;
        for (const IFI *record : files)
            if (record->state.load() < StateIntact)
                return QStringLiteral("%1 left in state %2").arg(record->fileName).arg(record->state.load());
        if (count_checked != files.size())
            return QStringLiteral("count_checked %1 of %2").arg(count_checked).arg(files.size());
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tree.isValid());
        // "nobody" must be able to reach the files.
        QVERIFY(::chmod(QFile::encodeName(tree.path()).constData(), 0755) == 0);
        root = QFile::encodeName(tree.path()) + "/files";
        struct stat st;
        QVERIFY(::stat("/dev/zero", &st) == 0);
        zeroMode = st.st_mode;
        QVERIFY(::mkdir(root.constData(), 0755) == 0);
    }

    void cleanupTestCase()
    {
        resetAll();
        for (int fd : sockets)
            ::close(fd);
        // The files were changed through links to /dev/zero too: never the device itself.
        struct stat st;
        QVERIFY(::stat("/dev/zero", &st) == 0);
        QCOMPARE(st.st_mode, zeroMode);
    }

    void mutatedBeforeTheRun_data()
    {
        QTest::addColumn<int>("mutation");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("error");
        QTest::newRow("deleted") << int(Delete) << int(StateNotFound) << 0;
        QTest::newRow("truncated") << int(Truncate) << int(StateModified) << 0;
        QTest::newRow("grown") << int(Grow) << int(StateModified) << 0;
        QTest::newRow("directory") << int(ToDirectory) << int(StateError) << EISDIR;
        QTest::newRow("fifo") << int(ToFifo) << int(StateError) << ESPIPE;
        QTest::newRow("socket") << int(ToSocket) << int(StateError) << ENXIO;
        QTest::newRow("link to /dev/zero") << int(ToDevice) << int(StateError) << EOPNOTSUPP;
        QTest::newRow("link loop") << int(ToLoop) << int(StateError) << ELOOP;
        QTest::newRow("mode 000") << int(Unreadable) << int(StateError) << EACCES;
    }

    void mutatedBeforeTheRun()
    {
        QFETCH(int, mutation);
        QFETCH(int, state);
        QFETCH(int, error);
        HangGuard watchdog(60, QTest::currentDataTag());
        std::mt19937_64 random(uint64_t(mutation) + 1);
        makeTree(4, random);
        mutate(root + "/f1", Mutation(mutation), random);
        {
            CheckingIdentity nobodyChecks;
            QVERIFY(runVerification(workerCount()));
        }
        QVERIFY2(finalStateProblem().isEmpty(), qPrintable(finalStateProblem()));
        for (const IFI *record : files) {
            const bool changed = QByteArray(record->fileName).endsWith("/f1");
            QCOMPARE(record->state.load(), changed ? state : int(StateIntact));
            if (changed && state == StateError)
                QCOMPARE(strerror(record->error), strerror(error));
        }
    }

    // A thread changes random files while the workers check them, round after round.
    void mutatedWhileBeingChecked()
    {
        HangGuard watchdog(240, "files changed during the run");
        const int rounds = HangGuard::sanitized() ? 4 : 10;
        const int count = HangGuard::sanitized() ? 100 : 250;
        std::mt19937_64 random(4242);
        std::map<int, int> states;
        std::map<int, int> errors;
        int mutations = 0;
        for (int round = 0; round < rounds; ++round) {
            makeTree(count, random);
            std::atomic<bool> stop(false);
            std::thread mutator([&, seed = random()] {
                changeAsRoot();
                std::mt19937_64 own(seed);
                while (!stop.load()) {
                    const int file = int(own() % uint64_t(count));
                    mutate(root + "/f" + QByteArray::number(file), Mutation(own() % MutationCount), own);
                    ++mutations;
                    std::this_thread::sleep_for(std::chrono::microseconds(own() % 500));
                }
            });
            bool finished;
            {
                CheckingIdentity nobodyChecks;
                finished = runVerification(workerCount());
            }
            stop.store(true);
            mutator.join();
            QVERIFY(finished);
            const QString problem = finalStateProblem();
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(problem)));
            for (const IFI *record : files) {
                ++states[record->state.load()];
                if (record->state.load() == StateError)
                    ++errors[record->error];
            }
        }
        qInfo("%d rounds of %d files, %d changes made while they were checked", rounds, count, mutations);
        for (const auto &[state, n] : states)
            qInfo("  state %d: %d", state, n);
        for (const auto &[error, n] : errors)
            qInfo("  state 5, %s: %d", strerror(error), n);
        // The race must have changed the outcome of some files, or it tested nothing.
        QVERIFY(states[StateModified] + states[StateNotFound] + states[StateError] > 0);
    }

    // The same through the window: the run finishes and shows every file as final.
    void mutatedDuringAWindowRun()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        HangGuard watchdog(120, "window run with changing files");
        std::mt19937_64 random(77);
        const int count = HangGuard::sanitized() ? 100 : 250;
        makeTree(count, random);
        resetAll(); // the window loads the list itself

        MainWindow w(nullptr);
        prepareRun(w, tree.path(), QString()); // no reports

        std::atomic<bool> stop(false);
        std::thread mutator;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (w.statusLabel->text() != QLatin1String("Verifying integrity...") || mutator.joinable())
                return;
            mutator = std::thread([&, seed = random()] {
                changeAsRoot();
                std::mt19937_64 own(seed);
                while (!stop.load()) {
                    mutate(root + "/f" + QByteArray::number(int(own() % uint64_t(count))),
                        Mutation(own() % MutationCount), own);
                    std::this_thread::sleep_for(std::chrono::microseconds(own() % 300));
                }
            });
        });
        poll.start();
        {
            CheckingIdentity nobodyChecks; // the workers are started from this thread
            QTest::mouseClick(w.ui->startToolButton, Qt::LeftButton);
        }
        stop.store(true);
        if (mutator.joinable())
            mutator.join();
        QCOMPARE(w.statusLabel->text(), QStringLiteral("Check complete"));
        QVERIFY2(finalStateProblem().isEmpty(), qPrintable(finalStateProblem()));
        QCOMPARE(w.tableModel.rowCount(), int(files.size()));
    }
};

QTEST_MAIN(FileMutationsTest)
#include "tst_filemutations.moc"
