// The end of a report, where it takes the previous one's place: an abort whose
// wake comes while the report is being synced leaves the previous report as it
// was and no temporary file; a name re-pointed elsewhere before the report is
// finished makes it a failure; and no descriptor stays open after reports that
// replace others. The sync is this test's own fsync (and fdatasync), which
// calls the C library's after, when armed, raising the cancel flag and waking
// the registered readers as Abort does.

#include "reportfixture.h"

#include "engine/system/replacingfile.h"
#include "engine/system/threadwake.h"
#include "reports/reports.h"
#include "support/processfigures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// While set, the next sync of a regular file raises it and wakes its readers first.
std::atomic<CancelFlag *> cancelAtSync { nullptr };
std::atomic<int> cancelledSyncs { 0 };

int syncThrough(const char *name, int fd)
{
    struct stat st;
    CancelFlag *cancel = cancelAtSync.load();
    if (cancel && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && cancelAtSync.exchange(nullptr)) {
        cancel->store(1);
        wakeReaders(cancel);
        ++cancelledSyncs;
    }
    const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, name));
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd);
}

} // namespace

extern "C" int fsync(int fd)
{
    return syncThrough("fsync", fd);
}

extern "C" int fdatasync(int fd)
{
    return syncThrough("fdatasync", fd);
}

class ReportFinishTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { blockWakeSignal(); }
    void cancelDuringTheSync_data();
    void cancelDuringTheSync();
    void nameRepointedBeforeTheEnd();
    void replacedReportsLeaveNoDescriptor();
};

void ReportFinishTest::cancelDuringTheSync_data()
{
    QTest::addColumn<bool>("previous");
    QTest::newRow("a report replaced") << true;
    QTest::newRow("a new report") << false;
}

void ReportFinishTest::cancelDuringTheSync()
{
    QFETCH(bool, previous);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray target = QFile::encodeName(dir.filePath("report"));
    const QByteArray before = "the previous report\n";
    if (previous)
        QVERIFY(writeFile(target, before));
    const QStringList entries = entriesOf(dir.path());

    CancelFlag cancel(0);
    ReplacingFile report(&cancel);
    QVERIFY(report.open(target.constData()));
    report.write("the new report\n");
    QVERIFY(report.next());
    const int syncs = cancelledSyncs.load();
    cancelAtSync.store(&cancel);
    errno = 0;
    const int result = report.finish();
    const int error = errno;
    cancelAtSync.store(nullptr);
    QCOMPARE(cancelledSyncs.load(), syncs + 1); // the cancel did come during the sync
    QCOMPARE(result, int(ReportCancelled));
    QCOMPARE(error, ECANCELED);
    QCOMPARE(entriesOf(dir.path()), entries);
    if (previous)
        QCOMPARE(readAll(target), before);
}

// The name leads to a file (through a link) when the report is opened, and to
// another one when it is finished: as with fopen, the report is in the file the
// name led to when it was opened, and the other file is left as it was.
void ReportFinishTest::nameRepointedBeforeTheEnd()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray base = QFile::encodeName(dir.path());
    const QByteArray link = base + "/report";
    QVERIFY(writeFile(base + "/first", "first\n"));
    QVERIFY(writeFile(base + "/second", "second\n"));
    QVERIFY(symlink("first", link.constData()) == 0);

    ReplacingFile report;
    QVERIFY(report.open(link.constData()));
    report.write("the new report\n");
    QVERIFY(unlink(link.constData()) == 0 && symlink("second", link.constData()) == 0);
    QCOMPARE(report.finish(), int(ReportWritten));
    QCOMPARE(readAll(base + "/first"), QByteArray("the new report\n"));
    QCOMPARE(readAll(base + "/second"), QByteArray("second\n"));
    QCOMPARE(entriesOf(dir.path()), QStringList({ "first", "report", "second" }));
}

void ReportFinishTest::replacedReportsLeaveNoDescriptor()
{
    ResultFixture fixture;
    fixture.add("/bin/intact", { QByteArray(64, '1').constData() }, StateIntact);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray base = QFile::encodeName(dir.path());
    const QByteArray txt = base + "/r.txt", html = base + "/r.html", xml = base + "/r.xml";
    std::vector<ReportFailure> failures;
    const std::vector<ReportRequest> reports { { ReportKindText, txt.constData() },
        { ReportKindHtml, html.constData() }, { ReportKindXml, xml.constData() } };
    QCOMPARE(writeReports(reports, failures), int(ReportWritten));

    const int before = openDescriptors();
    for (int run = 0; run < 3; ++run) {
        QCOMPARE(writeReports(reports, failures), int(ReportWritten));
    }
    QCOMPARE(openDescriptors(), before);
    QVERIFY(failures.empty());
    QVERIFY(readAll(txt).contains("/bin/intact"));
    QCOMPARE(entriesOf(dir.path()), QStringList({ "r.html", "r.txt", "r.xml" }));
}

QTEST_GUILESS_MAIN(ReportFinishTest)
#include "tst_reportfinish.moc"
