// Reports written into a small tmpfs that fills up: the run says that the reports
// could not be written and why, the reports of the previous run survive byte for
// byte, and no half-written file is left behind. Needs the right to mount a tmpfs
// (root); skipped otherwise.

#include "app/mainwindow.h"
#include "engine/rundata.h"
#include "reports/reports.h"
#include "stressfixture.h"
#include "support/messageboxanswerer.h"
#include "support/runwindow.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace stress;

// Mounts a 256 KiB tmpfs as the report directory and runs one window twice against it, first with
// a short list and then with a long one after a filler file has taken nearly all the space. The
// checked files and the list live in other temporary directories, so only the reports meet the
// full disk. A snapshot of the directory taken after the first run is the baseline for the later
// comparisons. The final steps call the report writer directly and reuse the results that the
// second run left in memory, so the order of the steps matters.
class ReportDiskFullTest : public QObject
{
    Q_OBJECT

    QTemporaryDir config;
    QTemporaryDir tree;
    QTemporaryDir media;
    QTemporaryDir mountPoint;
    bool mounted = false;
    QString reports;
    // In sorted order, because the list is compared with the keys of a QMap, which come out
    // sorted.
    QStringList names { QStringLiteral("report.html"), QStringLiteral("report.txt"),
        QStringLiteral("report.xml") };

    void prepare(MainWindow &w) { prepareRun(w, media.path(), reports); }

    void listFiles(int missing)
    {
        const QByteArray root = QFile::encodeName(tree.path());
        std::vector<std::pair<QByteArray, QByteArray>> entries;
        for (int i = 0; i < 3; ++i) {
            const QByteArray path = root + "/f" + QByteArray::number(i);
            QVERIFY(writeFile(path, "content " + QByteArray::number(i)));
            entries.emplace_back(digestOf(path), path);
        }
        // The missing entries set the size of the reports: each path adds at least 33 characters
        // after the root, so 3000 of them come to over 99,000 bytes.
        for (int i = 0; i < missing; ++i)
            entries.emplace_back(
                QByteArray(64, '0'), root + "/missing/with-a-rather-long-name-" + QByteArray::number(i));
        QVERIFY(writeList(QFile::encodeName(media.path()) + "/gostsums.txt", entries));
    }

    // Fills the file system but for about spare bytes.
    void fill(qint64 spare)
    {
        QFile filler(reports + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // QFile buffers its writes, so the flush is what brings a full disk to light and ends the
        // loop.
        while (filler.write(block) == block.size() && filler.flush()) { }
        filler.close();
        // Shrinking the filler gives space back: a spare of 16384 frees four of the 4096-byte
        // blocks.
        QVERIFY(filler.resize(std::max<qint64>(0, filler.size() - spare)));
    }

    QMap<QString, QByteArray> snapshot() const
    {
        QMap<QString, QByteArray> files;
        // Hidden and system entries are listed too, so a leftover temporary file with a leading
        // dot would also break the comparison.
        for (const QString &name : QDir(reports).entryList(QDir::Files | QDir::Hidden | QDir::System))
            files[name] = readAll(reports + "/" + name);
        files.remove(QStringLiteral("filler"));
        return files;
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QVERIFY(tree.isValid() && media.isValid() && mountPoint.isValid());
        reports = mountPoint.path();
        // QSKIP returns from here with mounted still false, so the cleanup does not unmount
        // anything.
        if (::mount("kavu-test", QFile::encodeName(reports).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=256k,mode=0755")
            != 0)
            QSKIP(
                qPrintable(QStringLiteral("cannot mount a small tmpfs here (%1): the full disk is not tested")
                               .arg(QString::fromLocal8Bit(strerror(errno)))));
        mounted = true;
    }

    void cleanupTestCase()
    {
        resetAll();
        // Must come before the QTemporaryDir members are destroyed, since a directory cannot be
        // removed while it is a mount point. MNT_DETACH detaches it even if a file there is still
        // open.
        if (mounted)
            ::umount2(QFile::encodeName(reports).constData(), MNT_DETACH);
    }

    void fullReportDirectoryKeepsThePreviousReports()
    {
        HangGuard watchdog(120, "reports into a full file system");
        MainWindow w(nullptr);
        prepare(w);
        MessageBoxAnswerer boxes;

        // A run whose reports fit.
        listFiles(10);
        QTest::mouseClick(w.ui->startToolButton, Qt::LeftButton);
        QCOMPARE(w.statusLabel->text(), QStringLiteral("Check complete"));
        const QMap<QString, QByteArray> before = snapshot();
        QCOMPARE(before.keys(), names);
        QVERIFY(before.value("report.txt").contains("with-a-rather-long-name-9"));
        QVERIFY(boxes.texts().isEmpty());

        // The next run's reports do not fit: it says so, and the old ones stay.
        listFiles(3000);
        // Leaves room to begin a report but not to finish one with 3000 missing names.
        fill(16384);
        QTest::mouseClick(w.ui->startToolButton, Qt::LeftButton);
        const QString noSpace = QString::fromLocal8Bit(strerror(ENOSPC));
        QVERIFY2(w.statusLabel->text().startsWith(QLatin1String("Check failed: cant write report")),
            qPrintable(w.statusLabel->text()));
        // One box has to name all three reports, not one box for each.
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY2(boxes.texts().front().contains(noSpace), qPrintable(boxes.texts().front()));
        for (const QString &name : names)
            QVERIFY2(boxes.texts().front().contains(reports + "/" + name), qPrintable(name));
        QCOMPARE(count_checked, uint64_t(3003)); // the verification itself was done
        QCOMPARE(snapshot(), before);
        QVERIFY(!w.timer.isActive() && w.ui->startToolButton->isEnabled());

        // Without the window: every writer reports ENOSPC and leaves nothing behind.
        std::vector<ReportFailure> failures;
        const QByteArray dir = QFile::encodeName(reports);
        // The joined path strings live until the end of this full expression, so the pointers from
        // constData() must be used within it.
        QCOMPARE(writeReports(chosenReports((dir + "/report.txt").constData(),
                                  (dir + "/report.html").constData(), (dir + "/report.xml").constData()),
                     failures),
            -1);
        QCOMPARE(failures.size(), size_t(3));
        for (const ReportFailure &failure : failures)
            QCOMPARE(failure.error, ENOSPC);
        QCOMPARE(snapshot(), before);

        // Space again: the reports are written.
        QVERIFY(QFile::remove(reports + "/filler"));
        failures.clear();
        QCOMPARE(writeReports({ { ReportKindText, (dir + "/report.txt").constData() } }, failures), 0);
        // Entries count from 0, so 2999 is the last of the 3000; the first run's report ended at
        // 9, which proves the file was replaced.
        QVERIFY(snapshot().value("report.txt").contains("with-a-rather-long-name-2999"));
    }
};

QTEST_MAIN(ReportDiskFullTest)
#include "tst_reportdiskfull.moc"
