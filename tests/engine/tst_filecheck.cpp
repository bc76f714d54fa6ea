// The check of one file on real files: digests against the standard's vectors
// and an independent implementation, the comparison rules of the expected sums,
// and every kind of file that cannot be hashed, each ending in a final state
// with a reason and without hanging.

#include "engine/ifi.h"
#include "support/fixturefiles.h"
#include "support/hangguard.h"
#include "support/processfigures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifdef KAVU_HAVE_GCRYPT
#include <gcrypt.h>
#endif

namespace
{

// Runs IFI::check() on real files, links, devices and sockets, and compares the state, error
// number and computed sum left in the record. Most tests go through checkPath(), which builds a
// record, checks it and copies the result into an Outcome that outlives it. The tests share one
// temporary directory, whose basic files initTestCase() creates before the others run; tests that
// need more add files under names of their own. Where libgcrypt is available, its digests serve as
// a second opinion on generated data.
const char emptyDigest[] = "3f539a213e97c802cc229d474c6aa32a825a360b2a933a949fd925208d9ce1bb";
const char m1Digest[] = "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500";
const char m2Digest[] = "9dd2fe4e90409e5da87f53976d7405b0c0cac628fc669a741d50063c557e8f50";
const char otherDigest[] = "0000000000000000000000000000000000000000000000000000000000000000";

// 63 bytes, one short of the 64-byte block, so the message ends inside its first block.
QByteArray m1()
{
    return "012345678901234567890123456789012345678901234567890123456789012";
}

// 72 bytes: one full block of 64 and a rest of 8, so the hash has to carry its state from one
// block to the next.
QByteArray m2()
{
    return QByteArray::fromHex(
        "d1e520e2e5f2f0e82c20d1f2f0e8e1eee6e820e2edf3f6e82c20e2e5fef2fa20f120eceef0ff20"
        "f1f2f0e5ebe0ece820ede020f5f0e0e1f0fbff20efebfaeafb20c8e3eef0e5e2fb");
}

// A copy of what the check left in the record. A null curSum means that no sum was computed, which
// the tests tell apart with isNull().
struct Outcome {
    int state;
    int error;
    QByteArray curSum;
};

// Checks path against the given expected sums (the first is the record's own,
// further ones are added in order).
Outcome checkPath(const QByteArray &path, const QList<QByteArray> &sums, const CancelFlag *cancel = nullptr)
{
    // With an empty list, value(0) yields an empty array, so the record gets an empty string and
    // not a null pointer.
    IFI record(path.constData(), sums.value(0).constData());
    for (int i = 1; i < sums.size(); ++i)
        record.addSum(sums.at(i).constData());
    record.check(cancel);
    // The sum is copied by its fixed length of 64 characters, without relying on a terminator, and
    // before the record goes out of scope.
    return { record.state.load(), record.error,
        record.curSum ? QByteArray(record.curSum, 64) : QByteArray() };
}

#ifdef KAVU_HAVE_GCRYPT
// libgcrypt's Stribog-256, written in the order of the checksum lists.
QByteArray gcryptDigest(const QByteArray &data)
{
    unsigned char digest[32];
    gcry_md_hash_buffer(GCRY_MD_STRIBOG256, digest, data.constData(), size_t(data.size()));
    QByteArray bytes(reinterpret_cast<const char *>(digest), 32);
    // libgcrypt prints the standard's order; the lists carry memory order.
    static const bool reversed = [] {
        // Finds the byte order once, at the first call, by hashing M1 and comparing with the known
        // digest, so the helper needs no assumption about the order the library returns.
        unsigned char d[32];
        const QByteArray m = m1();
        gcry_md_hash_buffer(GCRY_MD_STRIBOG256, d, m.constData(), size_t(m.size()));
        return QByteArray(reinterpret_cast<const char *>(d), 32).toHex() != m1Digest;
    }();
    // Whole bytes are reversed before the conversion to hex, which keeps the two digits of each
    // byte in order: for M1, 00 55 7b ... 15 9d becomes 9d 15 ... 7b 55 00.
    if (reversed)
        std::reverse(bytes.begin(), bytes.end());
    return bytes.toHex();
}
#endif

} // namespace

class TestFileCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void knownDigests_data();
    void knownDigests();
    void agreesWithIndependentImplementation();
    void comparisonOfExpectedSums_data();
    void comparisonOfExpectedSums();
    void recordNotInStateZeroIsLeftAlone();
    void filesThatCannotBeHashed();
    void openAndReadErrors();
    void unsearchableDirectoryIsNoMissingFile();
    void specialFileIsRefusedUnopened();
    void cancelledCheckStaysInProgress();
    void fileTruncatedWhileReadEndsModified();
    void leavesNoDescriptorOpen();

private:
    QTemporaryDir dir;
    // Returns a temporary: a pointer from path(...).constData() is good until the end of the full
    // expression, so keep the array itself if the name is needed longer.
    QByteArray path(const char *name) const { return QFile::encodeName(dir.filePath(name)); }
};

void TestFileCheck::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("empty"), QByteArray()));
    QVERIFY(writeFile(dir.filePath("m1"), m1()));
    QVERIFY(writeFile(dir.filePath("m2"), m2()));
    QVERIFY(QFile::link(dir.filePath("m1"), dir.filePath("link-to-m1")));
    // The target is never created, so following this link ends at a missing file.
    QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath("dangling")));
    QVERIFY(mkfifo(path("fifo").constData(), 0600) == 0);
    QVERIFY(QDir(dir.path()).mkdir("directory"));
#ifdef KAVU_HAVE_GCRYPT
    // libgcrypt wants this call before its other functions; it also initializes the library.
    QVERIFY(gcry_check_version(nullptr));
#endif
}

void TestFileCheck::knownDigests_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("empty file") << QByteArray("empty") << QByteArray(emptyDigest);
    QTest::newRow("M1") << QByteArray("m1") << QByteArray(m1Digest);
    QTest::newRow("M2") << QByteArray("m2") << QByteArray(m2Digest);
    QTest::newRow("link followed") << QByteArray("link-to-m1") << QByteArray(m1Digest);
}

void TestFileCheck::knownDigests()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, digest);
    const Outcome intact = checkPath(path(name), { digest });
    QCOMPARE(intact.curSum, digest);
    QCOMPARE(intact.state, int(StateIntact));
    // The same file against a wrong sum: the verdict changes, but the computed sum must still be
    // there and correct.
    const Outcome modified = checkPath(path(name), { otherDigest });
    QCOMPARE(modified.state, int(StateModified));
    QCOMPARE(modified.curSum, digest);
}

void TestFileCheck::agreesWithIndependentImplementation()
{
#ifndef KAVU_HAVE_GCRYPT
    QSKIP("libgcrypt is not installed");
#else
    // Sizes around the block (64), the read buffer (32768) and beyond.
    QByteArray data;
    // A generator with a fixed seed, so each run hashes the same bytes. The unsigned product wraps
    // at 32 bits, and the top byte is used because the low bits of such a generator repeat
    // quickly.
    quint32 x = 12345;
    for (int i = 0; i < 200000; ++i) {
        x = x * 1103515245u + 12345u;
        data.append(char(x >> 24));
    }
    for (int size : { 1, 63, 64, 65, 127, 128, 4095, 32767, 32768, 32769, 65536, 100000, 200000 }) {
        // Each size is a prefix of the same data, so neighbouring sizes such as 63, 64 and 65
        // differ by their last byte alone.
        const QByteArray contents = data.left(size);
        const QByteArray name = "random-" + QByteArray::number(size);
        QVERIFY(writeFile(dir.filePath(QString::fromLatin1(name)), contents));
        const QByteArray expected = gcryptDigest(contents);
        const Outcome outcome = checkPath(path(name), { expected });
        QVERIFY2(outcome.state == StateIntact, name.constData());
        QCOMPARE(outcome.curSum, expected);
    }
#endif
}

void TestFileCheck::comparisonOfExpectedSums_data()
{
    QTest::addColumn<QList<QByteArray>>("sums");
    QTest::addColumn<int>("state");
    const QByteArray good(m1Digest);
    QTest::newRow("equal") << QList<QByteArray> { good } << int(StateIntact);
    QTest::newRow("upper case never matches") << QList<QByteArray> { good.toUpper() } << int(StateModified);
    QTest::newRow("longer: first 64 count") << QList<QByteArray> { good + "trailing" } << int(StateIntact);
    QTest::newRow("one short") << QList<QByteArray> { good.left(63) } << int(StateModified);
    QTest::newRow("empty sum") << QList<QByteArray> { QByteArray("") } << int(StateModified);
    // The digest ends in 0, so putting 1 there leaves 63 equal characters and a difference in the
    // 64th.
    QTest::newRow("last differs") << QList<QByteArray> { good.left(63) + "1" } << int(StateModified);
    // The match stands in the middle, so looking at just the first or the last sum would fail this
    // row.
    QTest::newRow("any of several") << QList<QByteArray> { otherDigest, good, QByteArray(emptyDigest) }
                                    << int(StateIntact);
    QTest::newRow("none of several") << QList<QByteArray> { otherDigest, QByteArray(emptyDigest) }
                                     << int(StateModified);
}

void TestFileCheck::comparisonOfExpectedSums()
{
    QFETCH(QList<QByteArray>, sums);
    QFETCH(int, state);
    const Outcome outcome = checkPath(path("m1"), sums);
    QCOMPARE(outcome.state, state);
    // The sum depends on the file alone, so it is the same in each row, whatever the verdict.
    QCOMPARE(outcome.curSum, QByteArray(m1Digest));
}

void TestFileCheck::recordNotInStateZeroIsLeftAlone()
{
    // Walks the states by number, so it relies on those from StateVerifying to StateError being
    // consecutive. The 77 is a marker that check() must not overwrite, and the null curSum shows
    // that nothing was hashed.
    for (int state = StateVerifying; state <= StateError; ++state) {
        IFI record(path("m1").constData(), m1Digest);
        record.state.store(state);
        record.error = 77;
        record.check();
        QCOMPARE(record.state.load(), state);
        QCOMPARE(record.error, 77);
        QVERIFY(record.curSum == nullptr);
    }
}

void TestFileCheck::filesThatCannotBeHashed()
{
    QVERIFY(QFile::link(dir.filePath("fifo"), dir.filePath("link-to-fifo")));
    // Two links that point at each other: resolving either one never reaches a file, and the
    // kernel gives up with ELOOP.
    QVERIFY(QFile::link(dir.filePath("loop-b"), dir.filePath("loop-a")));
    QVERIFY(QFile::link(dir.filePath("loop-a"), dir.filePath("loop-b")));
    QVERIFY(writeFile(dir.filePath("plain"), "x"));

    // A listening UNIX socket: opening it fails even for root.
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(server >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = path("socket");
    // A long temporary path must fail here and not overrun sun_path. The strict comparison also
    // leaves room for the terminating zero, which the zeroed structure already holds.
    QVERIFY(size_t(socketPath.size()) < sizeof address.sun_path);
    memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    QVERIFY(bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(listen(server, 1) == 0);

    // A path that goes on below a regular file counts as not found, like a missing name. The name
    // of 300 characters is over the usual limit of 255 for one component, so the lookup itself
    // fails.
    const struct {
        QByteArray path;
        int state;
        int error;
    } cases[] = {
        { path("missing"), StateNotFound, 0 },
        { path("dangling"), StateNotFound, 0 },
        { path("plain") + "/below-a-file", StateNotFound, 0 },
        // Whether these exist cannot be told: the reason is the outcome.
        { path("loop-a"), StateError, ELOOP },
        { path(QByteArray(300, 'n').constData()), StateError, ENAMETOOLONG },
        { path("directory"), StateError, EISDIR },
        { path("fifo"), StateError, ESPIPE },
        { path("link-to-fifo"), StateError, ESPIPE },
        { "/dev/zero", StateError, EOPNOTSUPP },
        { "/dev/null", StateError, EOPNOTSUPP },
        { socketPath, StateError, ENXIO },
    };
    // Reading /dev/zero never ends and a plain open of a FIFO without a writer blocks, so a check
    // that did either would hang here without the guard.
    HangGuard guard(60);
    for (const auto &c : cases) {
        const Outcome outcome = checkPath(c.path, { m1Digest });
        QVERIFY2(outcome.state == c.state, c.path.constData());
        // The error number is compared for StateError alone; the 0 in the not-found rows is not
        // checked.
        if (c.state == StateError)
            QVERIFY2(
                outcome.error == c.error, (c.path + ": " + QByteArray(strerror(outcome.error))).constData());
        QVERIFY(outcome.curSum.isNull());
    }
    close(server);
}

// A file under a directory that this user cannot search may well be there.
// As root, the check runs in a child process as user nobody.
void TestFileCheck::unsearchableDirectoryIsNoMissingFile()
{
    QTemporaryDir open(QDir::tempPath() + QStringLiteral("/unsearchable-XXXXXX"));
    QVERIFY(open.isValid());
    const QByteArray base = QFile::encodeName(open.path());
    // QTemporaryDir creates its directory for the owner alone. User nobody must be able to pass
    // through it, or "absent" would end in EACCES too and not in StateNotFound.
    QVERIFY(chmod(base.constData(), 0755) == 0);
    QVERIFY(mkdir((base + "/locked").constData(), 0755) == 0);
    // Written before the directory is locked: afterwards an ordinary user could not create it.
    QVERIFY(writeFile(base + "/locked/inside", "x"));
    QVERIFY(chmod((base + "/locked").constData(), 0644) == 0); // readable, not searchable

    const struct {
        QByteArray path;
        int state;
        int error;
    } cases[] = {
        { base + "/locked/inside", StateError, EACCES },
        { base + "/absent", StateNotFound, 0 },
    };
    for (const auto &c : cases) {
        int outcome[2] = { -1, -1 };
        // Root passes the permission checks, so the case would not arise. Giving up root cannot be
        // undone, hence a child process for each case.
        if (geteuid() == 0) {
            int channel[2];
            QVERIFY(pipe(channel) == 0);
            const pid_t child = fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                const int nobody = 65534;
                // The groups go first: once setuid() has dropped root, the process may no longer
                // change them. If a step fails, the child writes nothing and the parent's read
                // comes up short.
                if (setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0) {
                    const Outcome checked = checkPath(c.path, { m1Digest });
                    const int result[2] = { checked.state, checked.error };
                    if (write(channel[1], result, sizeof result) != sizeof result)
                        _exit(2);
                }
                // _exit() ends the child on the spot. Running on would repeat the rest of the test
                // in it and delete the temporary directories the parent still uses.
                _exit(0);
            }
            // The parent gives up its own write end, so that a child that ends without writing
            // yields end of file and not a read that waits forever.
            close(channel[1]);
            QCOMPARE(read(channel[0], outcome, sizeof outcome), ssize_t(sizeof outcome));
            close(channel[0]);
            int status = 0;
            QCOMPARE(waitpid(child, &status, 0), child);
        } else {
            const Outcome checked = checkPath(c.path, { m1Digest });
            outcome[0] = checked.state;
            outcome[1] = checked.error;
        }
        QVERIFY2(outcome[0] == c.state, c.path.constData());
        if (c.state == StateError)
            QCOMPARE(outcome[1], c.error);
    }
    // Search permission is given back so that the temporary directory can be removed with its
    // contents when the test is not run by root.
    QVERIFY(chmod((base + "/locked").constData(), 0755) == 0);
}

// Opening a FIFO for reading releases a writer blocked in its open (whose
// writes then fail): the check must refuse the FIFO without opening it.
void TestFileCheck::specialFileIsRefusedUnopened()
{
    const QByteArray fifo = path("fifo-with-writer");
    QVERIFY(mkfifo(fifo.constData(), 0600) == 0);
    // The value is shared between two threads, hence atomic. -2 cannot be confused with a result
    // of open(), which is -1 or a descriptor.
    std::atomic<int> writer { -2 }; // -2 while its open blocks
    std::thread opener([&] { writer.store(::open(fifo.constData(), O_WRONLY | O_CLOEXEC)); });
    usleep(100000); // the writer is in its open by now
    const Outcome outcome = checkPath(fifo, { m1Digest });
    QCOMPARE(outcome.state, int(StateError));
    QCOMPARE(outcome.error, ESPIPE);
    // Had the check opened the FIFO, the writer would need a moment to return from its open and
    // store the result; sampling at once could miss that.
    usleep(200000);
    const bool stillBlocked = writer.load() == -2;
    // Release the writer in any case.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The open just above brings the reader the writer waits for, and being non-blocking it
    // returns even with no writer there. The reader is closed after the join, so the writer's open
    // has completed by then.
    opener.join();
    if (reader >= 0)
        ::close(reader);
    if (writer.load() >= 0)
        ::close(writer.load());
    QVERIFY2(stillBlocked, "the check opened the FIFO");
}

void TestFileCheck::openAndReadErrors()
{
    // Too many open files: the soft limit set just below the next descriptor.
    {
        // dup() returns the lowest free descriptor, the very one the next open would get. With 0
        // to 4 in use, probe is 5, and a limit of 5 allows 0 to 4 and nothing more.
        const int probe = dup(0);
        QVERIFY(probe >= 0);
        close(probe);
        rlimit saved;
        QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
        rlimit low = saved;
        low.rlim_cur = rlim_t(probe);
        QVERIFY(setrlimit(RLIMIT_NOFILE, &low) == 0);
        const Outcome outcome = checkPath(path("m1"), { m1Digest });
        // Restored before the comparisons, as a failing one returns at once and the later tests
        // would run short of descriptors.
        QVERIFY(setrlimit(RLIMIT_NOFILE, &saved) == 0);
        QCOMPARE(outcome.state, int(StateError));
        QCOMPARE(outcome.error, EMFILE);
    }

    // A regular file that opens but fails to read: the memory of this process
    // at address 0, which is never mapped.
    {
        struct stat st;
        // It must count as a regular file, or the check would refuse it by type and never reach
        // the failing read.
        QVERIFY(stat("/proc/self/mem", &st) == 0 && S_ISREG(st.st_mode));
        const Outcome outcome = checkPath("/proc/self/mem", { m1Digest });
        QCOMPARE(outcome.state, int(StateError));
        QCOMPARE(outcome.error, EIO);
        QVERIFY(outcome.curSum.isNull());
    }

    // Permission denied, where the test is not run by root.
    if (geteuid() != 0) {
        QVERIFY(writeFile(dir.filePath("secret"), "x"));
        QVERIFY(chmod(path("secret").constData(), 0) == 0);
        const Outcome outcome = checkPath(path("secret"), { m1Digest });
        QCOMPARE(outcome.state, int(StateError));
        QCOMPARE(outcome.error, EACCES);
    }
}

void TestFileCheck::cancelledCheckStaysInProgress()
{
    // The flag is set before the check starts, so even the missing file stays at StateVerifying
    // and does not become StateNotFound: a cancelled check gives no verdict.
    CancelFlag cancel(1);
    for (const char *name : { "m1", "empty", "missing" }) {
        const Outcome outcome = checkPath(path(name), { m1Digest }, &cancel);
        QCOMPARE(outcome.state, int(StateVerifying));
        QVERIFY(outcome.curSum.isNull());
    }
}

void TestFileCheck::fileTruncatedWhileReadEndsModified()
{
    // A sparse file that takes minutes to hash, cut to nothing while it is read:
    // the hash ends at the new end of file and the sum no longer matches.
    const QByteArray big = path("shrinking");
    const int fd = open(big.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(fd >= 0);
    // 16 GiB without data blocks on disk. The cast comes before the shift because 16 << 30 does
    // not fit in an int.
    QVERIFY(ftruncate(fd, off_t(16) << 30) == 0);
    HangGuard guard(60);
    Outcome outcome {};
    // The expected sum is that of an empty file, so the outcome also shows that reading had begun:
    // a check starting after the cut would find an empty file and end as StateIntact.
    std::thread checker([&] { outcome = checkPath(big, { emptyDigest }); });
    QTest::qWait(100);
    QVERIFY(ftruncate(fd, 0) == 0);
    // The outcome is written by the other thread and may be read only after the join.
    checker.join();
    close(fd);
    QCOMPARE(outcome.state, int(StateModified));
    QCOMPARE(outcome.curSum.size(), 64);
}

void TestFileCheck::leavesNoDescriptorOpen()
{
    // Each round goes through a finished hash, refused types, a missing file, a failed read and a
    // cancelled check. A single descriptor lost per round would raise the count by 50.
    const int before = openDescriptors();
    for (int i = 0; i < 50; ++i) {
        for (const char *name : { "m1", "directory", "fifo", "missing" })
            checkPath(path(name), { m1Digest });
        checkPath("/proc/self/mem", { m1Digest });
        CancelFlag cancel(1);
        checkPath(path("m2"), { m2Digest }, &cancel);
    }
    QCOMPARE(openDescriptors(), before);
}

QTEST_GUILESS_MAIN(TestFileCheck)
#include "tst_filecheck.moc"
