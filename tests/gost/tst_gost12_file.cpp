// gost12_hash_file and its cancellable variant over real files, pipes and descriptors.
#include "gcryptoracle.h"

#include <gost12_cancellable.h>

#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <pthread.h>
#include <random>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// The standard fixes the mt19937 sequence, so the same size and seed give the same bytes in every
// run and a failure repeats. Each byte takes the low eight bits of one generator step.
QByteArray randomBytes(int size, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray bytes(size, '\0');
    for (char &b : bytes)
        b = char(rng());
    return bytes;
}

// Digest by libgcrypt of the bytes from index from to the end. When from equals the size, this is
// the digest of an empty message.
QByteArray expectedDigest(const QByteArray &bytes, int from = 0)
{
    return gcryptStribog256(bytes.constData() + from, std::size_t(bytes.size() - from));
}

// Taking the array by reference makes the compiler reject a buffer of another size. The QByteArray
// holds its own copy of the bytes.
QByteArray toBytes(const unsigned char (&digest)[GOST12_DIGEST_SIZE])
{
    return QByteArray(reinterpret_cast<const char *>(digest), GOST12_DIGEST_SIZE);
}

// Closes the descriptor when the test ends, whichever way it ends.
struct Fd {
    // A negative value means that there is nothing to close.
    int fd = -1;
    explicit Fd(int f)
        : fd(f)
    {
    }
    // A copy would close the same number twice, and by then the number could belong to another
    // open file.
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    // Can be called repeatedly: the first call closes and stores -1, later ones do nothing. The
    // pipe tests call it early on the write end to give the reader end of file.
    void reset()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

// A pipe may accept only part of the data, so the loop advances by what was taken and retries
// after EINTR. False means that an error or a zero-length write stopped it, possibly after some
// bytes went out.
bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Whether the thread sleeps in the kernel, i.e. is blocked in its read.
bool threadIsBlocked(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The thread name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so the search runs from the end. In "12 (a) S 1" the last parenthesis is at
    // index 5 and the state letter at 7.
    const int close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) == 'S';
}

bool waitUntilBlocked(const std::atomic<pid_t> &tid)
{
    // Polls for about two seconds, 400 times 5 ms. A tid of zero means that the reader thread has
    // not stored its id yet.
    for (int i = 0; i < 400; ++i) {
        if (tid.load() != 0 && threadIsBlocked(tid.load()))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Atomic because the handler runs on the reader thread while the test thread resets and reads the
// count.
std::atomic<int> signalsCaught { 0 };
extern "C" void countSignal(int)
{
    signalsCaught.fetch_add(1);
}

} // namespace

class TestGost12File : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void hashesWholeFile_data();
    void hashesWholeFile();
    void startsAtCurrentPosition_data();
    void startsAtCurrentPosition();
    void directoryFailsWithEisdir();
    void badDescriptorFailsWithEbadf();
    void shortReadsFromPipe();
    void interruptedReadsAreRetried();
    void cancelledBeforeFirstRead();
    void cancelledBetweenReads();

private:
    // Returns the path, or a null string when the file cannot be opened or the write comes up
    // short. The QFile closes on return, so the bytes are flushed before the caller opens the path
    // again.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    QTemporaryDir dir;
};

void TestGost12File::hashesWholeFile_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("bufsize");

    // Lengths on both sides of the 64-byte block and of the 32768-byte buffer, then one that takes
    // several reads at every buffer size used with it and ends in a partial block.
    const int sizes[] = { 0, 1, 63, 64, 65, 32767, 32768, 32769, 3 * 1024 * 1024 + 123 };
    // Zero and -1 must give the right digest too, and 1 and 100 make reads that do not line up
    // with blocks.
    const int bufsizes[] = { 32768, 0, -1, 1, 100, 4096, 1 << 20 };
    for (int size : sizes) {
        for (int bufsize : bufsizes) {
            if (bufsize > 0 && bufsize < 4096 && size > 100000)
                continue; // a read per byte of several MiB proves nothing more
            QTest::newRow(qPrintable(QStringLiteral("%1 bytes, bufsize %2").arg(size).arg(bufsize)))
                << size << bufsize;
        }
    }
}

void TestGost12File::hashesWholeFile()
{
    QFETCH(int, size);
    QFETCH(int, bufsize);
    // The size is also the seed, so rows that differ only in bufsize rewrite the same file with
    // the same contents.
    const QByteArray bytes = randomBytes(size, unsigned(size));
    const QString path = writeFile(QStringLiteral("whole-%1").arg(size), bytes);
    QVERIFY(!path.isEmpty());

    Fd file(open(QFile::encodeName(path).constData(), O_RDONLY));
    QVERIFY(file.fd >= 0);
    unsigned char digest[GOST12_DIGEST_SIZE];
    QCOMPARE(gost12_hash_file(file.fd, bufsize, digest), 0);
    QCOMPARE(toBytes(digest).toHex(), expectedDigest(bytes).toHex());
    QVERIFY2(fcntl(file.fd, F_GETFD) != -1, "the caller's descriptor must stay open");

    // The cancellable variant with a flag that stays down, and with no flag at all.
    gost12_cancel_flag down { 0 };
    const gost12_cancel_flag *flags[] = { &down, nullptr };
    for (const gost12_cancel_flag *flag : flags) {
        // The previous hash left the offset at the end of the file; without rewinding, the next
        // one would see no data.
        QCOMPARE(lseek(file.fd, 0, SEEK_SET), off_t(0));
        unsigned char again[GOST12_DIGEST_SIZE];
        QCOMPARE(gost12_hash_file_cancellable(file.fd, bufsize, again, flag), 0);
        QCOMPARE(toBytes(again).toHex(), expectedDigest(bytes).toHex());
    }
}

void TestGost12File::startsAtCurrentPosition_data()
{
    QTest::addColumn<int>("position");
    QTest::newRow("1") << 1;
    QTest::newRow("1000") << 1000;
    QTest::newRow("32768") << 32768;
    // The file holds exactly 100000 bytes, so this row expects the digest of an empty message.
    QTest::newRow("end of file") << 100000;
}

void TestGost12File::startsAtCurrentPosition()
{
    QFETCH(int, position);
    const QByteArray bytes = randomBytes(100000, 7);
    const QString path = writeFile(QStringLiteral("positioned"), bytes);
    QVERIFY(!path.isEmpty());

    Fd file(open(QFile::encodeName(path).constData(), O_RDONLY));
    QVERIFY(file.fd >= 0);
    QCOMPARE(lseek(file.fd, position, SEEK_SET), off_t(position));
    unsigned char digest[GOST12_DIGEST_SIZE];
    QCOMPARE(gost12_hash_file(file.fd, 32768, digest), 0);
    QCOMPARE(toBytes(digest).toHex(), expectedDigest(bytes, position).toHex());
}

void TestGost12File::directoryFailsWithEisdir()
{
    // Linux lets a directory be opened for reading and only the read itself fails, so the error
    // has to come out of the hash function.
    Fd directory(open(QFile::encodeName(dir.path()).constData(), O_RDONLY));
    QVERIFY(directory.fd >= 0);
    unsigned char digest[GOST12_DIGEST_SIZE];
    // Cleared first so that a value left by an earlier call cannot satisfy the check.
    errno = 0;
    QCOMPARE(gost12_hash_file(directory.fd, 32768, digest), -1);
    QCOMPARE(errno, EISDIR);

    gost12_cancel_flag down { 0 };
    errno = 0;
    QCOMPARE(gost12_hash_file_cancellable(directory.fd, 32768, digest, &down), -1);
    QCOMPARE(errno, EISDIR);
}

void TestGost12File::badDescriptorFailsWithEbadf()
{
    unsigned char digest[GOST12_DIGEST_SIZE];
    errno = 0;
    QCOMPARE(gost12_hash_file(-1, 32768, digest), -1);
    QCOMPARE(errno, EBADF);
}

// A pipe hands out whatever has been written so far: reads come back short.
void TestGost12File::shortReadsFromPipe()
{
    // More than a Linux pipe holds by default, so the writing needs its own thread: a single
    // thread would block in write with nobody reading.
    const QByteArray bytes = randomBytes(300000, 11);
    int fds[2];
    QCOMPARE(pipe(fds), 0);
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);

    std::thread writer([&] {
        std::mt19937 rng(5);
        for (int at = 0; at < bytes.size();) {
            // Between 1 and 5000 bytes, cut to what is left at the end.
            const int chunk = std::min(int(rng() % 5000) + 1, bytes.size() - at);
            if (!writeAll(writeEnd.fd, bytes.constData() + at, std::size_t(chunk)))
                break;
            at += chunk;
            if (rng() % 4 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The reader gets end of file only once the write end is closed, so this also runs after a
        // failed write; otherwise the hash would wait forever.
        writeEnd.reset();
    });
    unsigned char digest[GOST12_DIGEST_SIZE];
    const int result = gost12_hash_file(readEnd.fd, 32768, digest);
    // Joined before any check, because a failing QCOMPARE returns from the test and destroying a
    // joinable std::thread terminates the process.
    writer.join();
    QCOMPARE(result, 0);
    QCOMPARE(toBytes(digest).toHex(), expectedDigest(bytes).toHex());
}

// A signal without SA_RESTART makes a blocked read fail with EINTR; the hash goes on.
void TestGost12File::interruptedReadsAreRetried()
{
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    QCOMPARE(sigaction(SIGUSR1, &action, &previous), 0);
    signalsCaught = 0;

    const QByteArray bytes = randomBytes(50000, 13);
    int fds[2];
    QCOMPARE(pipe(fds), 0);
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);

    std::atomic<pid_t> readerTid { 0 };
    int result = 1;
    int savedErrno = 0;
    unsigned char digest[GOST12_DIGEST_SIZE];
    std::thread reader([&] {
        // The kernel's thread id, which names the directory under /proc; the pthread handle used
        // for the signal is a different value.
        readerTid = pid_t(syscall(SYS_gettid));
        result = gost12_hash_file(readEnd.fd, 32768, digest);
        // errno belongs to each thread, so the test thread could not read the reader's value
        // later.
        savedErrno = errno;
    });

    // Interrupt the reader twice while it waits for data: before the first byte and in the middle.
    bool blocked = waitUntilBlocked(readerTid);
    // Aimed at the reader itself; a signal sent to the whole process could be handled by another
    // thread and leave the read undisturbed.
    pthread_kill(reader.native_handle(), SIGUSR1);
    bool written = writeAll(writeEnd.fd, bytes.constData(), 20000);
    // Gives the reader time to wake and take the 20000 bytes, so that the next wait sees it asleep
    // in a new read and not still in the old one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    blocked = waitUntilBlocked(readerTid) && blocked;
    pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    written = writeAll(writeEnd.fd, bytes.constData() + 20000, std::size_t(bytes.size() - 20000)) && written;
    writeEnd.reset();
    reader.join();
    // Restored only after the join, when the reader can no longer receive the signal.
    sigaction(SIGUSR1, &previous, nullptr);

    QVERIFY(written);
    QVERIFY2(blocked, "the reader never blocked in its read");
    // Signals of one number do not queue while pending, so a count of two also shows that the
    // first was handled before the second was sent.
    QCOMPARE(signalsCaught.load(), 2);
    QVERIFY2(result == 0, qPrintable(QStringLiteral("result %1, errno %2").arg(result).arg(savedErrno)));
    QCOMPARE(toBytes(digest).toHex(), expectedDigest(bytes).toHex());
}

void TestGost12File::cancelledBeforeFirstRead()
{
    const QString path = writeFile(QStringLiteral("cancelled"), randomBytes(100000, 17));
    QVERIFY(!path.isEmpty());
    Fd file(open(QFile::encodeName(path).constData(), O_RDONLY));
    QVERIFY(file.fd >= 0);

    gost12_cancel_flag raised { 1 };
    unsigned char digest[GOST12_DIGEST_SIZE];
    QCOMPARE(gost12_hash_file_cancellable(file.fd, 32768, digest, &raised), GOST12_CANCELLED);
    // The file offset would have moved if even one read had returned data.
    QCOMPARE(lseek(file.fd, 0, SEEK_CUR), off_t(0)); // nothing was read
}

// The flag goes up while the reader waits on a pipe that stays open: the next read
// brings data, not end of file, and the function must still return before reading again.
void TestGost12File::cancelledBetweenReads()
{
    int fds[2];
    QCOMPARE(pipe(fds), 0);
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);

    // The flag, the tid and the digest are declared before the future, whose destructor waits for
    // the task, so they outlive the reader that uses them by reference.
    gost12_cancel_flag cancel { 0 };
    std::atomic<pid_t> readerTid { 0 };
    unsigned char digest[GOST12_DIGEST_SIZE];
    auto outcome = std::async(std::launch::async, [&] {
        readerTid = pid_t(syscall(SYS_gettid));
        return gost12_hash_file_cancellable(readEnd.fd, 4096, digest, &cancel);
    });
    // However the test ends, end of file reaches the reader before the future waits for it.
    struct CloseFirst {
        Fd &fd;
        // Locals are destroyed in reverse order, so this closes the pipe before the destructor of
        // outcome waits. Declared the other way round, a failed QVERIFY would hang the test.
        ~CloseFirst() { fd.reset(); }
    } closeWriterFirst { writeEnd };

    const QByteArray bytes = randomBytes(4096, 19);
    // Exactly one buffer of 4096 bytes, which the reader consumes before it blocks again.
    QVERIFY(writeAll(writeEnd.fd, bytes.constData(), std::size_t(bytes.size())));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool blocked = waitUntilBlocked(readerTid);
    // Raised before the byte is written, so a reader woken by that byte already finds the flag up.
    cancel.store(1);
    QVERIFY(writeAll(writeEnd.fd, "x", 1));

    // Watchdog: a function that ignores the flag would wait here forever; end of file frees it.
    const bool returned = outcome.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    writeEnd.reset();
    // Collected before the checks, so a failure below leaves no task running.
    const int result = outcome.get();
    QVERIFY2(blocked, "the reader never blocked in its read");
    QVERIFY2(returned, "the raised flag did not stop the reads");
    QCOMPARE(result, GOST12_CANCELLED);
}

QTEST_GUILESS_MAIN(TestGost12File)
#include "tst_gost12_file.moc"
