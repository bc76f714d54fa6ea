// The worker count read from cpuinfo files of our own making.

#include "engine/system/cpucount.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>

// Gives cpuCount() hand-written cpuinfo contents, paths it cannot read and the machine's real
// file, and expects the number on the last matching processor line plus one, never less than 1. Qt
// Test runs countsFromTheLastProcessorLine() once per row of the function of the same name ending
// in _data. The last test also narrows the process's own affinity, which processorsToRunOn() must
// follow and cpuCount() must ignore.
class TestCpuCount : public QObject
{
    Q_OBJECT
private slots:
    void countsFromTheLastProcessorLine_data();
    void countsFromTheLastProcessorLine();
    void unreadableFileGivesOneWorker();
    void countsTheMachinesProcessors();
};

void TestCpuCount::countsFromTheLastProcessorLine_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("workers");
    QTest::newRow("empty") << QByteArray() << 1;
    QTest::newRow("no processor line") << QByteArray("model name : x\nflags : fpu\n") << 1;
    QTest::newRow("one processor") << QByteArray("processor\t: 0\nmodel name\t: x\n") << 1;
    // The result is 7 + 1 = 8: neither the number of lines (3) nor the highest number plus one
    // (10).
    QTest::newRow("the last line counts") << QByteArray("processor : 3\nprocessor : 9\nprocessor : 7\n") << 8;
    QTest::newRow("no blanks") << QByteArray("processor:5\n") << 6;
    QTest::newRow("many blanks") << QByteArray("processor \t  :\t\t 11 extra\n") << 12;
    // Each line after the first breaks the pattern in one way: no digits, a longer word, leading
    // blanks, no colon. The 2 stands, giving 3.
    QTest::newRow("later non-matching lines leave it")
        << QByteArray("processor : 2\nprocessor : x\nprocessors : 40\n  processor : 50\nprocessor 60\n") << 3;
    QTest::newRow("no final newline") << QByteArray("processor : 0\nprocessor : 15") << 16;
    // Taken as a number, -4 would give -3; the result must still be 1.
    QTest::newRow("negative number") << QByteArray("processor : -4\n") << 1;
    QTest::newRow("explicit plus") << QByteArray("processor : +4\n") << 5;
    QTest::newRow("very long other line") << QByteArray(100000, 'f') + "\nprocessor : 1\n" << 2;
}

void TestCpuCount::countsFromTheLastProcessorLine()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, workers);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("cpuinfo"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), qint64(contents.size()));
    // Closing flushes QFile's buffer, so cpuCount(), which opens the file by name, sees the whole
    // contents.
    file.close();
    QCOMPARE(cpuCount(QFile::encodeName(file.fileName()).constData()), workers);
}

void TestCpuCount::unreadableFileGivesOneWorker()
{
    QCOMPARE(cpuCount("/nonexistent/cpuinfo"), 1);
    QCOMPARE(cpuCount("/"), 1); // a directory opens for fopen but reads nothing
}

void TestCpuCount::countsTheMachinesProcessors()
{
    // The real file: one more than its last processor number, whatever this
    // process may run on; the command line's default counts the latter.
    QFile cpuinfo("/proc/cpuinfo");
    QVERIFY(cpuinfo.open(QIODevice::ReadOnly));
    int last = -1;
    const QRegularExpression processor(QStringLiteral("^processor\\s*:\\s*(\\d+)"));
    for (const QByteArray &line : cpuinfo.readAll().split('\n')) {
        const QRegularExpressionMatch match = processor.match(QString::fromLatin1(line));
        if (match.hasMatch())
            last = match.captured(1).toInt();
    }
    const int listed = qMax(1, last + 1);
    cpu_set_t allowed;
    QCOMPARE(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    QCOMPARE(cpuCount(), listed);
    QCOMPARE(processorsToRunOn(), CPU_COUNT(&allowed));

    // Bound to one processor (this process's own affinity, put back after).
    cpu_set_t one;
    // The first allowed processor is looked up because processor 0 may be outside the set this
    // process was given.
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
    const int window = cpuCount();
    const int commandLine = processorsToRunOn();
    QCOMPARE(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    // Compared only after the old affinity is back: a failing QCOMPARE returns at once and would
    // leave the process bound to one processor.
    QCOMPARE(window, listed);
    QCOMPARE(commandLine, 1);
}

QTEST_GUILESS_MAIN(TestCpuCount)
#include "tst_cpucount.moc"
