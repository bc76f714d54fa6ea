// The read-ahead on real files, its real threads and the page cache: files ahead
// of the workers come into the cache without any worker reading them, those
// the workers have taken are passed over, and no more than the limits are
// started ahead of them. The files live under the test's working directory,
// on a disk file system, where they can be dropped from the cache.

#include "engine/ifi.h"
#include "engine/run/readahead.h"
#include "engine/rundata.h"
#include "support/fixturefiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Drops the file's pages from the page cache; false when it cannot be opened.
bool evict(const QByteArray &path)
{
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
    return true;
}

// Whether the file's first page is in the page cache.
bool firstPageCached(const QByteArray &path)
{
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void *map = mmap(nullptr, page, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return false;
    unsigned char resident = 0;
    const bool ok = mincore(map, page, &resident) == 0;
    munmap(map, page);
    return ok && (resident & 1);
}

// Indexes of the files whose first page is cached.
QList<int> cachedFiles(const std::vector<QByteArray> &paths)
{
    QList<int> cached;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (firstPageCached(paths[i]))
            cached.append(int(i));
    }
    return cached;
}

QList<int> range(int from, int to)
{
    QList<int> indexes;
    for (int i = from; i < to; ++i)
        indexes.append(i);
    return indexes;
}

// Long enough for the starters, which look again every few milliseconds, to
// start anything they would.
void letTheStartersRun()
{
    QTest::qWait(300);
}

} // namespace

class TestReadAhead : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        resetAll();
        files_taken.store(0);
    }
    void startsFilesAheadOfTheWorkersOnly();
    void keepsToTheBytesAhead();

private:
    // count files of size bytes (sparse ones when sparse), listed as records
    // in path order and dropped from the cache; empty after a skip.
    std::vector<QByteArray> makeListedFiles(const QTemporaryDir &dir, int count, off_t size, bool sparse);
};

std::vector<QByteArray> TestReadAhead::makeListedFiles(
    const QTemporaryDir &dir, int count, off_t size, bool sparse)
{
    std::vector<QByteArray> paths;
    for (int i = 0; i < count; ++i) {
        const QByteArray path = QFile::encodeName(dir.path()) + "/f" + QByteArray::number(100000 + i);
        const bool made = sparse ? makeSparseFile(path, size) : writeFile(path, QByteArray(int(size), 'x'));
        if (!made || !evict(path))
            return {};
        paths.push_back(path);
        files.push_back(new IFI(path.constData(), "0"));
    }
    return paths;
}

void TestReadAhead::startsFilesAheadOfTheWorkersOnly()
{
    QTemporaryDir dir(QDir::currentPath() + "/readahead-XXXXXX");
    QVERIFY(dir.isValid());
    const std::vector<QByteArray> paths = makeListedFiles(dir, 1000, 8192, false);
    QCOMPARE(paths.size(), size_t(1000));
    if (!cachedFiles(paths).isEmpty())
        QSKIP("this file system keeps every file's pages in memory, so nothing shows what was read ahead");

    // The workers have taken the first 100 records: the walk starts after
    // them and stops maxFilesAhead records further on.
    files_taken.store(100);
    ReadAhead readAhead(nullptr);
    const int ahead = int(ReadAhead::maxFilesAhead);
    QTRY_VERIFY_WITH_TIMEOUT(cachedFiles(paths).size() >= ahead, 20000);
    letTheStartersRun();
    QCOMPARE(cachedFiles(paths), range(100, 100 + ahead));

    // As the workers take more, the walk follows them to the end.
    files_taken.store(500);
    QTRY_COMPARE_WITH_TIMEOUT(cachedFiles(paths), range(100, 1000), 20000);
}

void TestReadAhead::keepsToTheBytesAhead()
{
    QTemporaryDir dir(QDir::currentPath() + "/readahead-XXXXXX");
    QVERIFY(dir.isValid());
    // Holes: read ahead into the cache like data, at no cost of disk.
    const off_t size = off_t(ReadAhead::maxBytesAhead / 4);
    const std::vector<QByteArray> paths = makeListedFiles(dir, 12, size, true);
    QCOMPARE(paths.size(), size_t(12));
    if (!cachedFiles(paths).isEmpty())
        QSKIP("this file system keeps every file's pages in memory, so nothing shows what was read ahead");

    ReadAhead readAhead(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(cachedFiles(paths).size() >= 4, 20000);
    letTheStartersRun();
    // Four files make the bytes ahead; each other starter may have claimed one
    // more before the sizes of those in progress were known. Never all.
    const QList<int> cached = cachedFiles(paths);
    QVERIFY2(cached.size() <= 4 + ReadAhead::starters - 1, qPrintable(QString::number(cached.size())));
    QCOMPARE(cached, range(0, cached.size()));

    files_taken.store(12);
    letTheStartersRun();
    QCOMPARE(cachedFiles(paths), range(0, cached.size())); // nothing of what the workers took
}

QTEST_GUILESS_MAIN(TestReadAhead)
#include "tst_readahead.moc"
