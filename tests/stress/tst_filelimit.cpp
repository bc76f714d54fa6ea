// The verification under a low open-file limit (RLIMIT_NOFILE lowered around a run
// without a window): a file that cannot be opened for want of descriptors ends in
// state 5 with EMFILE, and the run goes on with the other files to its end.

#include "engine/list/listloader.h"
#include "engine/run/worker.h"
#include "engine/rundata.h"
#include "stressfixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace stress;

namespace
{

// Lowers the soft limit of open files for its lifetime to the lowest free
// descriptor plus spare: only spare more files can be open at once.
class FileLimit
{
public:
    explicit FileLimit(int spare)
    {
        getrlimit(RLIMIT_NOFILE, &saved);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        struct rlimit low = saved;
        low.rlim_cur = rlim_t(lowestFree + spare);
        ok = lowestFree >= 0 && setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    ~FileLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
    bool ok = false;

private:
    struct rlimit saved {
    };
};

} // namespace

class FileLimitTest : public QObject
{
    Q_OBJECT

    QTemporaryDir tree;
    QByteArray listPath;
    size_t count = 0;

    void loadList()
    {
        resetAll();
        QCOMPARE(loadChecksumList(listPath.constData(), files), int(ListLoaded));
        QCOMPARE(files.size(), count);
        QVERIFY(calcTotals());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tree.isValid());
        const QByteArray root = QFile::encodeName(tree.path());
        std::mt19937_64 random(5);
        std::vector<std::pair<QByteArray, QByteArray>> entries;
        for (int i = 0; i < 96; ++i) {
            const QByteArray path = root + "/f" + QByteArray::number(i);
            QVERIFY(writeFile(path, randomBytes(random, 262144)));
            entries.emplace_back(digestOf(path), path);
        }
        count = entries.size();
        listPath = root + "/gostsums.txt";
        QVERIFY(writeList(listPath, entries));

        // UndefinedBehaviorSanitizer's vptr check probes memory through a pipe the
        // first time it meets a type (here the workers' thread state); once it has
        // met them it needs no descriptor, so the workers are started once before
        // the limit is lowered.
        resetAll();
        QVERIFY(runVerification(workerCount()));
    }

    void cleanupTestCase() { resetAll(); }

    void noDescriptorLeftFailsEveryFileWithEmfile()
    {
        HangGuard watchdog(60, "run without descriptors");
        loadList();
        bool finished;
        {
            FileLimit limit(0);
            QVERIFY(limit.ok);
            finished = runVerification(workerCount());
        }
        QVERIFY(finished);
        const QString problem = runDataProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(count_checked, uint64_t(count));
        for (const IFI *record : files) {
            QCOMPARE(record->state.load(), int(StateError));
            QCOMPARE(record->error, EMFILE);
        }
        QCOMPARE(err_files.size(), count);
    }

    void oneDescriptorForManyWorkersLetsTheRunGoOn()
    {
        HangGuard watchdog(60, "run with one descriptor");
        loadList();
        bool finished;
        {
            FileLimit limit(1);
            QVERIFY(limit.ok);
            finished = runVerification(workerCount());
        }
        QVERIFY(finished);
        const QString problem = runDataProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(count_checked, uint64_t(count));
        // Whoever got the one descriptor hashed the file; the others were refused.
        for (const IFI *record : files) {
            const int state = record->state.load();
            QVERIFY2(
                state == StateIntact || (state == StateError && record->error == EMFILE), record->fileName);
        }
        QVERIFY(!OK_files.empty());
        qInfo("%d workers, one descriptor: %zu files hashed, %zu refused with EMFILE", workerCount(),
            OK_files.size(), err_files.size());

        // With the limit back the same files are all intact again.
        loadList();
        QVERIFY(runVerification(workerCount()));
        QCOMPARE(OK_files.size(), count);
    }
};

QTEST_GUILESS_MAIN(FileLimitTest)
#include "tst_filelimit.moc"
