// WakeableIo on its own: a descriptor attached after the run's cancel was
// raised (a read started just after Abort, whose wakes came before it) is
// diverted at once, so the read finds end of file instead of waiting for the
// next wake, and detach() says so; attached before a cancel, it is left alone.

#include "engine/system/threadwake.h"

#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{

// Both ends of a pipe that holds nothing: a read of its read end waits.
struct EmptyPipe {
    EmptyPipe() { made = pipe2(ends, O_CLOEXEC) == 0; }
    ~EmptyPipe()
    {
        if (made) {
            close(ends[0]);
            close(ends[1]);
        }
    }
    int readEnd() const { return ends[0]; }
    int ends[2] = { -1, -1 };
    bool made = false;
};

// True when a read of fd would not wait.
bool readable(int fd)
{
    pollfd ready = { fd, POLLIN, 0 };
    return poll(&ready, 1, 0) == 1;
}

} // namespace

class ThreadWakeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { blockWakeSignal(); }
    void attachAfterCancelIsDivertedAtOnce();
    void attachBeforeCancelIsLeftAlone();
};

void ThreadWakeTest::attachAfterCancelIsDivertedAtOnce()
{
    EmptyPipe pipe;
    QVERIFY(pipe.made);
    CancelFlag cancel(1);
    WakeableIo io(&cancel);
    io.attach(pipe.readEnd());
    QVERIFY2(readable(pipe.readEnd()), "the attached pipe still waits for data");
    char byte;
    QCOMPARE(read(pipe.readEnd(), &byte, 1), ssize_t(0));
    QVERIFY(io.detach());
}

void ThreadWakeTest::attachBeforeCancelIsLeftAlone()
{
    EmptyPipe pipe;
    QVERIFY(pipe.made);
    CancelFlag cancel(0);
    WakeableIo io(&cancel);
    io.attach(pipe.readEnd());
    QVERIFY(!readable(pipe.readEnd()));
    QCOMPARE(write(pipe.ends[1], "x", 1), ssize_t(1));
    char byte = 0;
    QCOMPARE(read(pipe.readEnd(), &byte, 1), ssize_t(1));
    QCOMPARE(byte, 'x');
    QVERIFY(!io.detach());
}

QTEST_GUILESS_MAIN(ThreadWakeTest)
#include "tst_threadwake.moc"
