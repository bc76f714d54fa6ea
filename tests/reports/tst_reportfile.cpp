// Safe writing of reports: a finished report replaces its target in one step; every
// failure (missing or read-only directory, full file system, a directory in the way)
// and every cancel leaves the target as it was and no temporary file behind.

#include "reportfixture.h"

#include "reports/reports.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <clocale>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

using Writer = int (*)(const char *, const CancelFlag *);

struct WriterKind {
    const char *name;
    Writer writer;
    const char *ending; // last bytes of a complete report
};

const WriterKind writerKinds[] = {
    { "text", writeTextReport, "" },
    { "html", writeHtmlReport, "</table></body></html>" },
    { "xml", writeXmlReport, "</report>" },
};

const QByteArray sum(64, 'a');

void fillSmall(ResultFixture &fixture)
{
    fixture.add("/bin/intact", { sum.constData() }, StateIntact);
    fixture.add("/bin/modified", { sum.constData() }, StateModified, sum.constData());
    fixture.add("/bin/missing", { sum.constData() }, StateNotFound);
    fixture.add("/bin/unreadable", { sum.constData() }, StateError, nullptr, EACCES);
}

// Large enough that none of the three reports fits into 64 KiB.
void fillLarge(ResultFixture &fixture, int count)
{
    for (int i = 0; i < count; ++i) {
        QByteArray name = "/usr/share/some/rather/long/directory/name/file-number-" + QByteArray::number(i);
        fixture.add(name, { sum.constData() }, IFIState(StateIntact + i % 4), sum.constData(), EACCES);
    }
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

class TestReportFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void replacesTargetCompletely();
    void replacesPlantedLinkInsteadOfFollowingIt();
    void longestFileNameStillWorks();
    void newReportGetsDefaultPermissions();
    void failureKeepsTargetAndLeavesNoTemporary_data();
    void failureKeepsTargetAndLeavesNoTemporary();
    void cancelBeforeStart();
    void cancelWhileWriting();
    void failedReportDoesNotStopTheOthers();
    void samePathForTwoKindsHoldsTheLater();
    void relativePathUsesWorkingDirectory();
};

void TestReportFile::initTestCase()
{
    setlocale(LC_ALL, "C");
}

void TestReportFile::replacesTargetCompletely()
{
    ResultFixture fixture;
    fillSmall(fixture);
    for (const WriterKind &kind : writerKinds) {
        QTemporaryDir dir;
        QString target = dir.filePath("report");
        // An old report that is longer than the new one must not leave a tail behind.
        QVERIFY(writeFile(target, QByteArray(100000, 'x')));
        QCOMPARE(kind.writer(encoded(target).constData(), nullptr), 0);
        QByteArray content = readAll(target);
        QVERIFY2(!content.contains('x' + QByteArray(50, 'x')), kind.name);
        QVERIFY2(content.endsWith(kind.ending), kind.name);
        QVERIFY2(content.contains("/bin/unreadable"), kind.name);
        QCOMPARE(entriesOf(dir.path()), QStringList { "report" });
    }
}

void TestReportFile::replacesPlantedLinkInsteadOfFollowingIt()
{
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    QString victim = dir.filePath("victim");
    QString target = dir.filePath("report.xml");
    QVERIFY(writeFile(victim, "precious\n"));
    QVERIFY(QFile::link(victim, target));

    QCOMPARE(writeXmlReport(encoded(target).constData()), 0);
    QCOMPARE(readAll(victim), QByteArray("precious\n"));
    QVERIFY(!QFileInfo(target).isSymLink());
    QVERIFY(readAll(target).endsWith("</report>"));
}

void TestReportFile::longestFileNameStillWorks()
{
    // The temporary name is built from the target's; it must stay within NAME_MAX too.
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    const QString name(255, QChar('n'));
    QCOMPARE(writeXmlReport(encoded(dir.filePath(name)).constData()), 0);
    QCOMPARE(entriesOf(dir.path()), QStringList { name });
}

void TestReportFile::newReportGetsDefaultPermissions()
{
    ResultFixture fixture;
    QTemporaryDir dir;
    const mode_t masks[] = { 022, 077, 002 };
    for (mode_t mask : masks) {
        QString target = dir.filePath(QString("report-%1").arg(mask, 3, 8, QChar('0')));
        mode_t previous = umask(mask);
        int result = writeTextReport(encoded(target).constData());
        umask(previous);
        QCOMPARE(result, 0);
        struct stat st;
        QCOMPARE(stat(encoded(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, 0666 & ~mask);
    }
}

void TestReportFile::failureKeepsTargetAndLeavesNoTemporary_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("empty path") << "empty";
    QTest::newRow("missing directory") << "missing";
    QTest::newRow("directory in the way") << "directory";
    QTest::newRow("trailing slash") << "slash";
    QTest::newRow("read-only directory") << "readonly";
    QTest::newRow("full file system") << "full";
}

void TestReportFile::failureKeepsTargetAndLeavesNoTemporary()
{
    QFETCH(QString, kind);
    ResultFixture fixture;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray previous = "previous report\n";
    QString target = dir.filePath("report");
    QString watched = dir.path(); // the directory that must hold no temporary file
    int expectedError = 0;
    std::unique_ptr<TmpfsMount> mount;

    if (kind == "empty") {
        fillSmall(fixture);
        target.clear();
        expectedError = ENOENT;
    } else if (kind == "missing") {
        fillSmall(fixture);
        target = dir.filePath("no/such/dir/report");
        expectedError = ENOENT;
    } else if (kind == "directory") {
        fillSmall(fixture);
        QVERIFY(QDir(dir.path()).mkdir("report"));
        expectedError = EISDIR;
    } else if (kind == "slash") {
        fillSmall(fixture);
        QVERIFY(QDir(dir.path()).mkdir("report"));
        target += "/";
        expectedError = EISDIR;
    } else if (kind == "readonly") {
        fillSmall(fixture);
        QVERIFY(writeFile(target, previous));
        if (geteuid() == 0) {
            // Root passes over mode bits, so the directory is a file system mounted read-only.
            mount.reset(new TmpfsMount(dir.path(), "size=64k,mode=0755"));
            if (!mount->mounted())
                QSKIP(qPrintable("cannot mount a tmpfs: " + mount->why()));
            QVERIFY(writeFile(target, previous));
            QVERIFY(mount->remountReadOnly());
            expectedError = EROFS;
        } else {
            QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            expectedError = EACCES;
        }
    } else if (kind == "full") {
        if (geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root");
        mount.reset(new TmpfsMount(dir.path(), "size=64k,mode=0755"));
        if (!mount->mounted())
            QSKIP(qPrintable("cannot mount a tmpfs: " + mount->why()));
        fillLarge(fixture, 2000);
        QVERIFY(writeFile(target, previous));
        expectedError = ENOSPC;
    }
    bool hadTarget = !target.isEmpty() && QFileInfo(target).isFile();
    QStringList entriesBefore = entriesOf(watched);

    for (const WriterKind &writer : writerKinds) {
        errno = 0;
        QCOMPARE(writer.writer(encoded(target).constData(), nullptr), -1);
        QCOMPARE(errno, expectedError);
        QCOMPARE(entriesOf(watched), entriesBefore);
        if (hadTarget)
            QCOMPARE(readAll(target), previous);
    }
    if (kind == "readonly" && geteuid() != 0)
        QFile::setPermissions(
            dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestReportFile::cancelBeforeStart()
{
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    QString target = dir.filePath("report");
    QVERIFY(writeFile(target, "previous\n"));
    CancelFlag cancel(1);
    for (const WriterKind &kind : writerKinds) {
        errno = 0;
        QCOMPARE(kind.writer(encoded(target).constData(), &cancel), -2);
        QCOMPARE(errno, ECANCELED);
        QCOMPARE(readAll(target), QByteArray("previous\n"));
        QCOMPARE(entriesOf(dir.path()), QStringList { "report" });
    }
}

void TestReportFile::cancelWhileWriting()
{
    ResultFixture fixture;
    fillLarge(fixture, 400000);
    QTemporaryDir dir;
    QString target = dir.filePath("report");
    QVERIFY(writeFile(target, "previous\n"));
    for (const WriterKind &kind : writerKinds) {
        CancelFlag cancel(0);
        std::atomic<int> result { 1 };
        std::thread writer([&] { result = kind.writer(encoded(target).constData(), &cancel); });
        // Cancel once records are being written: the temporary file has grown past the
        // stream buffer that the fixed head fits in.
        QElapsedTimer clock;
        clock.start();
        bool seenGrowing = false;
        while (result == 1 && !seenGrowing && clock.elapsed() < 20000) {
            for (const QFileInfo &entry : QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden))
                seenGrowing |= entry.fileName() != "report" && entry.size() > 0;
        }
        cancel.store(1);
        writer.join();
        QVERIFY2(seenGrowing, kind.name);
        QCOMPARE(int(result), -2);
        QCOMPARE(readAll(target), QByteArray("previous\n"));
        QCOMPARE(entriesOf(dir.path()), QStringList { "report" });
    }
}

void TestReportFile::failedReportDoesNotStopTheOthers()
{
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    QByteArray missing = encoded(dir.filePath("missing/report.txt"));
    QByteArray html = encoded(dir.filePath("report.html"));
    QByteArray inTheWay = encoded(dir.filePath("report.xml"));
    QVERIFY(QDir(dir.path()).mkdir("report.xml"));

    std::vector<ReportFailure> failures;
    QCOMPARE(writeReports(missing.constData(), html.constData(), inTheWay.constData(), failures), -1);
    QCOMPARE(failures.size(), size_t(2));
    QCOMPARE(QByteArray::fromStdString(failures[0].path), missing);
    QCOMPARE(failures[0].error, ENOENT);
    QCOMPARE(QByteArray::fromStdString(failures[1].path), inTheWay);
    QCOMPARE(failures[1].error, EISDIR);
    QVERIFY(readAll(html).endsWith("</body></html>"));
    QCOMPARE(entriesOf(dir.path()), QStringList({ "report.html", "report.xml" }));

    // No report chosen: nothing written, nothing failed.
    failures.clear();
    QCOMPARE(writeReports(nullptr, nullptr, nullptr, failures), 0);
    QVERIFY(failures.empty());
}

void TestReportFile::samePathForTwoKindsHoldsTheLater()
{
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    QByteArray path = encoded(dir.filePath("report"));
    std::vector<ReportFailure> failures;
    QCOMPARE(writeReports(path.constData(), path.constData(), nullptr, failures), 0);
    QVERIFY(readAll(path).startsWith("<html>"));
    QCOMPARE(writeReports(nullptr, path.constData(), path.constData(), failures), 0);
    QVERIFY(readAll(path).startsWith("<?xml"));
    QCOMPARE(entriesOf(dir.path()), QStringList { "report" });
}

void TestReportFile::relativePathUsesWorkingDirectory()
{
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    int bare = writeTextReport("bare.txt");
    int nested = (QDir().mkdir("sub") ? writeXmlReport("sub/nested.xml") : -3);
    QDir::setCurrent(previous);
    QCOMPARE(bare, 0);
    QCOMPARE(nested, 0);
    QVERIFY(readAll(dir.filePath("bare.txt")).contains("/bin/missing\n"));
    QVERIFY(readAll(dir.filePath("sub/nested.xml")).endsWith("</report>"));
    QCOMPARE(entriesOf(dir.path()), QStringList({ "bare.txt", "sub" }));
    QCOMPARE(entriesOf(dir.filePath("sub")), QStringList { "nested.xml" });
}

QTEST_GUILESS_MAIN(TestReportFile)
#include "tst_reportfile.moc"
