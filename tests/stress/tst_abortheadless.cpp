// The chain of a run without a window (list loading, filtering, totals, the
// verification workers, the report writers) cancelled at random moments, a few
// hundred times: every cancel ends its stage promptly and leaves the data
// consistent, and a cancelled report never replaces the previous one. The
// verification is also cancelled with a listed file whose read never returns.

#include "engine/list/listloader.h"
#include "engine/list/pathfilter.h"
#include "engine/list/pathorder.h"
#include "engine/run/worker.h"
#include "engine/rundata.h"
#include "reports/reports.h"
#include "stressfixture.h"
#include "support/blockingfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace stress;

namespace
{

// The order is the order of a run: tests reach a stage by running all lower values first, since
// each works on what the earlier ones left. The values also index stageNames, duration, tried and
// cancelled, so a new stage needs its place in all of them and a case in runStage and verifyAfter.
enum Stage { Load, Filter, Totals, Verify, Reports, StageCount };
const char *const stageNames[] = { "load", "filter", "totals", "verify", "reports" };

// Raises flag after delay, from a thread of its own.
class Canceller
{
public:
    // Keeps a reference to the flag, so the flag must be declared before the Canceller and outlive
    // it. The delay starts counting at construction, so the stage under test has to follow at
    // once.
    Canceller(CancelFlag &flag, std::chrono::microseconds delay)
        : thread([&flag, delay] {
            std::this_thread::sleep_for(delay);
            flag.store(1);
        })
    {
    }
    // Waits out the rest of the delay even when the stage has already ended. The flag is thus
    // raised in every run, and nothing writes to it once the scope is left.
    ~Canceller() { thread.join(); }

private:
    std::thread thread;
};

} // namespace

// initTestCase builds the files and the list and runs the stages once without a cancel to record
// the expected figures. The two tests then repeat the run with a cancel at a random moment and
// compare with those figures. The stages pass their data through globals such as files and
// total_size, so every repetition begins with resetAll.
class AbortHeadlessTest : public QObject
{
    Q_OBJECT

    QTemporaryDir tree;
    // Holds the three reports and nothing else, because verifyAfter counts its files to find
    // leftovers. Comparison reports therefore go to the separate directory reference.
    QTemporaryDir out;
    QTemporaryDir reference;
    QByteArray root;
    QByteArray listPath;
    QStringList forcePatterns;
    QStringList ignorePatterns;
    // This and the next two figures come from the run without a cancel: entries loaded, entries
    // left by the filter, and their total size.
    size_t listedCount = 0;
    size_t keptCount = 0;
    uint64_t keptSize = 0;
    std::chrono::microseconds duration[StageCount] {};
    QByteArray reportPath[3];
    // What each report file held after the last check, header included. It moves on with every
    // report run, as a cancelled run may already have replaced some of the three.
    QByteArray previous[3];

    // Brings the stages' different results to one rule: status 0 means the stage completed,
    // anything else that it did not. A null cancel runs the stage to its end.
    void runStage(Stage stage, const CancelFlag *cancel, const PathFilter &filter, int *status)
    {
        std::vector<ReportFailure> failures;
        switch (stage) {
        case Load:
            *status = loadChecksumList(listPath.constData(), files, cancel);
            break;
        case Filter:
            *status = removeIgnored(files, filter, cancel) ? 0 : -1;
            break;
        case Totals:
            *status = calcTotals(cancel) ? 0 : -1;
            break;
        case Verify:
            *status = runVerification(workerCount(), cancel) ? 0 : -1;
            break;
        case Reports:
            *status = writeReports(chosenReports(reportPath[0].constData(), reportPath[1].constData(),
                                       reportPath[2].constData()),
                failures, cancel);
            // A cancel must not be recorded as a failure to write a file, so the list has to be
            // empty whether or not the reports were finished.
            QVERIFY2(failures.empty(), failures.empty() ? "" : strerror(failures.front().error));
            break;
        default:
            QFAIL("no such stage");
        }
    }

    // After one stage ran with a cancel that may or may not have come in time.
    void verifyAfter(Stage stage, int status, const PathFilter &filter)
    {
        switch (stage) {
        case Load:
            QVERIFY(status == ListLoaded || status == ListLoadCancelled);
            // A cancelled load leaves no records at all, not the part read so far.
            QCOMPARE(files.size(), status == ListLoaded ? listedCount : size_t(0));
            break;
        case Filter: {
            size_t notIgnored = 0;
            for (const IFI *record : files)
                notIgnored += filter.isIgnored(record->fileName) ? 0 : 1;
            // A cancelled filter may leave ignored records behind but must not lose one that
            // should stay, so the count of records not ignored is the same after a full and a
            // partial pass.
            QCOMPARE(notIgnored, keptCount);
            if (status == 0)
                QCOMPARE(files.size(), keptCount);
            QVERIFY(files.size() >= keptCount && files.size() <= listedCount);
            // Stopping in the middle of the removal must not leave the remaining records out of
            // path order.
            QVERIFY(std::is_sorted(files.begin(), files.end(),
                [](const IFI *a, const IFI *b) { return pathLess(a->fileName, b->fileName); }));
            break;
        }
        case Totals:
            if (status == 0) {
                QCOMPARE(total_count, uint64_t(keptCount));
                QCOMPARE(total_size, keptSize);
            } else {
                // A partial sum would look like a valid total, so a cancel has to leave both
                // figures at zero.
                QCOMPARE(total_count, uint64_t(0));
                QCOMPARE(total_size, uint64_t(0));
            }
            break;
        case Verify: {
            const QString problem = runDataProblem();
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            size_t inProgress = 0;
            for (const IFI *record : files)
                inProgress += record->state.load() == StateVerifying ? 1 : 0;
            // At most the file each worker was hashing is left half done.
            QVERIFY(inProgress <= size_t(workerCount()));
            // Missing and mismatching files count as checked too, so a completed run reaches the
            // full number of records.
            if (status == 0)
                QCOMPARE(count_checked, uint64_t(files.size()));
            break;
        }
        case Reports: {
            QVERIFY(status == 0 || status == -2);
            // Each report is the previous one or a complete new one, never a part.
            std::vector<ReportFailure> failures;
            const QByteArray refDir = QFile::encodeName(reference.path());
            const QByteArray ref[3] = { refDir + "/r.txt", refDir + "/r.html", refDir + "/r.xml" };
            // Written without a cancel from the same run data, these show what a complete new
            // report contains.
            QCOMPARE(writeReports(
                         chosenReports(ref[0].constData(), ref[1].constData(), ref[2].constData()), failures),
                0);
            for (int i = 0; i < 3; ++i) {
                const QByteArray now = readAll(reportPath[i]);
                // The old report must match byte for byte, with its header; a new one is compared
                // without it. Each file is judged alone, so a cancel may leave one report new and
                // the next one old.
                const bool unchanged = now == previous[i];
                const bool complete = withoutHeader(now) == withoutHeader(readAll(ref[i]));
                QVERIFY2(unchanged || complete, reportPath[i].constData());
                if (status == 0)
                    QVERIFY(complete);
                previous[i] = now;
            }
            // Hidden and system entries are included so that a temporary file left by a cancelled
            // write shows up as a fourth file.
            QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
            break;
        }
        default:
            QFAIL("no such stage");
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tree.isValid() && out.isValid() && reference.isValid());
        root = QFile::encodeName(tree.path());
        // A fixed seed gives the same file sizes and contents on every run.
        std::mt19937_64 random(20240611);

        // Real files of every kind the check meets, and many listed paths that do not
        // exist, so that each stage takes long enough to be caught in the middle.
        const bool small = HangGuard::sanitized();
        const int realFiles = small ? 80 : 200;
        const int missingFiles = small ? 2000 : 5000;
        QVERIFY(::mkdir((root + "/real").constData(), 0755) == 0);
        QVERIFY(::mkdir((root + "/missing").constData(), 0755) == 0);
        std::vector<std::pair<QByteArray, QByteArray>> entries;
        for (int i = 0; i < realFiles; ++i) {
            const QByteArray path
                = root + "/real/" + (i % 3 == 0 ? "keep-" : "file-") + QByteArray::number(i);
            // Every tenth file is empty; the others get a random size below the limit.
            const size_t size = (i % 10 == 0) ? 0 : size_t(random() % (small ? 65536 : 262144));
            QVERIFY(writeFile(path, randomBytes(random, size)));
            // Every seventh file is listed with a wrong sum, so that verification meets mismatches
            // as well. For example, keep-30 is empty with its true digest, while keep-42 has
            // contents and a wrong sum.
            const QByteArray sum = (i % 7 == 0) ? QByteArray(64, 'f') : digestOf(path);
            entries.emplace_back(sum, path);
        }
        QVERIFY(::mkdir((root + "/real/keep-dir").constData(), 0755) == 0);
        // An ordinary blocking open of a FIFO that has no writer waits for one, so this entry
        // would hold up a worker that opened it like a regular file. The keep- prefix brings all
        // three special entries past the filter.
        QVERIFY(::mkfifo((root + "/real/keep-fifo").constData(), 0644) == 0);
        QVERIFY(::symlink("nowhere", (root + "/real/keep-dangling").constData()) == 0);
        for (const char *special : { "keep-dir", "keep-fifo", "keep-dangling" })
            entries.emplace_back(QByteArray(64, '0'), root + "/real/" + special);
        for (int i = 0; i < missingFiles; ++i)
            entries.emplace_back(QByteArray(64, 'a'), root + "/missing/" + QByteArray::number(i));
        listPath = root + "/gostsums.txt";
        QVERIFY(writeList(listPath, entries));

        // Every real file is ignored unless forced; of the missing ones every tenth.
        forcePatterns = QStringList { QFile::decodeName(root) + "/real/keep-.*" };
        ignorePatterns
            = QStringList { QFile::decodeName(root) + "/real/.*", QStringLiteral(".*/missing/[0-9]*0") };

        const QByteArray outDir = QFile::encodeName(out.path());
        reportPath[0] = outDir + "/report.txt";
        reportPath[1] = outDir + "/report.html";
        reportPath[2] = outDir + "/report.xml";

        // One run without a cancel: the figures every cancelled run is held to, the
        // reports a cancelled report must leave in place, and the time of each stage.
        const PathFilter filter(forcePatterns, ignorePatterns);
        resetAll();
        for (int stage = Load; stage < StageCount; ++stage) {
            QElapsedTimer clock;
            clock.start();
            int status = 0;
            runStage(Stage(stage), nullptr, filter, &status);
            QCOMPARE(status, 0);
            // The floor of 50 us keeps a range to draw from for a very fast stage: 50 * 5 / 4 + 1
            // is 63, which gives delays of 0 to 62 us.
            duration[stage] = std::chrono::microseconds(std::max<qint64>(50, clock.nsecsElapsed() / 1000));
            // Each figure is taken right after its stage, because the filter shrinks the same list
            // that the load filled.
            if (stage == Load)
                listedCount = files.size();
            if (stage == Filter)
                keptCount = files.size();
            if (stage == Totals)
                keptSize = total_size;
        }
        QCOMPARE(listedCount, entries.size());
        // Shows that the filter did both jobs. With 200 real files, 67 have a forced name, above
        // the bound of 66, and at least one listed entry must have been dropped.
        QVERIFY(keptCount > size_t(realFiles / 3) && keptCount < listedCount);
        QCOMPARE(count_checked, uint64_t(keptCount));
        for (int i = 0; i < 3; ++i)
            previous[i] = readAll(reportPath[i]);
        for (int stage = Load; stage < StageCount; ++stage)
            qInfo("%-8s %8lld us without a cancel", stageNames[stage],
                static_cast<long long>(duration[stage].count()));
    }

    void cancelEveryStageAtRandomMoments()
    {
        const int iterations = HangGuard::threadSanitized() ? 60 : HangGuard::sanitized() ? 150 : 300;
        HangGuard watchdog(240, "cancelled stages");
        const PathFilter filter(forcePatterns, ignorePatterns);
        std::mt19937_64 random(7);
        int cancelled[StageCount] = {};
        int tried[StageCount] = {};
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < iterations; ++i) {
            // Takes the stages in turn, so each gets a fifth of the iterations: 60 of 300, 30 of
            // 150 or 12 of 60.
            const Stage target = Stage(i % StageCount);
            resetAll();
            for (int stage = Load; stage < target; ++stage) {
                int status = 0;
                runStage(Stage(stage), nullptr, filter, &status);
                QCOMPARE(status, 0);
            }
            // Anywhere from at once to a little after the stage would have ended.
            const auto delay
                = std::chrono::microseconds(random() % uint64_t(duration[target].count() * 5 / 4 + 1));
            CancelFlag flag(0);
            int status = 0;
            {
                // The inner scope joins the thread before the results are checked, while the flag
                // still exists.
                Canceller canceller(flag, delay);
                runStage(target, &flag, filter, &status);
            }
            ++tried[target];
            // A cancel that comes after the stage has finished leaves status 0 and counts as tried
            // only.
            cancelled[target] += status != 0 ? 1 : 0;
            verifyAfter(target, status, filter);
            // A failed check inside runStage or verifyAfter returns from that helper alone, so the
            // loop has to ask for the failure itself to stop and name the iteration.
            if (QTest::currentTestFailed()) {
                qWarning("iteration %d: %s cancelled after %lld us", i, stageNames[target],
                    static_cast<long long>(delay.count()));
                return;
            }
        }
        for (int stage = Load; stage < StageCount; ++stage)
            qInfo(
                "%-8s %3d cancels tried, %3d took effect", stageNames[stage], tried[stage], cancelled[stage]);
        qInfo("%d runs in %lld ms", iterations, static_cast<long long>(clock.elapsed()));
        // Every stage must have been stopped in the middle at least once, or the
        // test did not test it.
        for (int stage = Load; stage < StageCount; ++stage)
            QVERIFY2(cancelled[stage] > 0, stageNames[stage]);
    }

    void cancelVerificationBlockedInARead()
    {
        const testsupport::TracePipeLock tracePipe;
        QByteArray why;
        const QByteArray blocking = testsupport::blockingRegularFile(tracePipe, &why);
        if (blocking.isEmpty())
            QSKIP(why.constData());
        // The list and one more entry that no filter drops and no read ends.
        const QByteArray blockingList = root + "/gostsums-blocking.txt";
        // The list ends with a line break, so the added entry starts a line of its own.
        QVERIFY(writeFile(blockingList, readAll(listPath) + QByteArray(64, '0') + " " + blocking + "\n"));
        const int iterations = HangGuard::sanitized() ? 10 : 30;
        HangGuard watchdog(120, "verification cancelled while a read blocks");
        const PathFilter filter(forcePatterns, ignorePatterns);
        std::mt19937_64 random(11);
        for (int i = 0; i < iterations; ++i) {
            resetAll();
            QCOMPARE(loadChecksumList(blockingList.constData(), files), int(ListLoaded));
            QVERIFY(removeIgnored(files, filter) && calcTotals());
            // The one record more than in the reference run is the blocking file, which confirms
            // that the filter let it through.
            QCOMPARE(files.size(), keptCount + 1);
            const auto delay
                = std::chrono::microseconds(random() % uint64_t(duration[Verify].count() * 5 / 4 + 1));
            CancelFlag flag(0);
            bool completed;
            {
                Canceller canceller(flag, delay);
                completed = runVerification(workerCount(), &flag);
            }
            QVERIFY(!completed); // it cannot complete: only the cancel ends it
            const QString problem = runDataProblem();
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            const auto blocked = std::find_if(
                files.begin(), files.end(), [&](const IFI *record) { return blocking == record->fileName; });
            QVERIFY(blocked != files.end());
            // Not verified if the cancel came before a worker took the record, verifying if one
            // was already reading it. Any other state would be a verdict on a file that was never
            // read to its end.
            QVERIFY(
                (*blocked)->state.load() == StateNotVerified || (*blocked)->state.load() == StateVerifying);
        }
    }

    void cleanupTestCase() { resetAll(); }
};

KAVU_TRACEFS_TEST_MAIN(AbortHeadlessTest, QCoreApplication)
#include "tst_abortheadless.moc"
