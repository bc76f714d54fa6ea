// The developer's loop: ./run without a display refuses to start an invisible
// window and points to the command line; ./test's list of skipped test
// functions (scripts/skipped-tests.sh) read from the logs of real CTest runs.

#include "distfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class DevLoopTest : public QObject
{
    Q_OBJECT

private slots:
    void runWithoutDisplay_data();
    void runWithoutDisplay();
    void skippedList();
};

void DevLoopTest::runWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no arguments") << QStringList();
    QTest::newRow("arguments for Qt") << QStringList { QStringLiteral("-style"), QStringLiteral("fusion") };
}

// KAVU_NO_SETUP=1: the build is this test's own, up to date; ./run must not
// rebuild it while the suite runs.
void DevLoopTest::runWithoutDisplay()
{
    QFETCH(QStringList, args);
    const ToolRun run = runTool(sourcePath("run"), args,
        { { QStringLiteral("KAVU_NO_SETUP"), QStringLiteral("1") }, { QStringLiteral("DISPLAY"), QString() },
            { QStringLiteral("WAYLAND_DISPLAY"), QString() },
            { QStringLiteral("QT_QPA_PLATFORM"), QString() } },
        QString(), 30000);
    QVERIFY2(run.finished && run.exitCode == 1, run.describe().constData());
    QVERIFY2(run.err.startsWith("No display here"), run.err.constData());
    QVERIFY(run.err.contains("kavu-integrity-cli check --help"));
    QVERIFY(run.out.isEmpty());
}

// Two real CTest runs of the same tests (as the plain and the sanitizer runs
// are): a QtTest test that skips one function among passing ones, and a script
// test that skips itself with CTest's skip status. Each skip is listed once,
// with both runs; one that passed in the other run (a function that cannot run
// under a sanitizer) says so; a run without a log is named.
void DevLoopTest::skippedList()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray tests = R"(
add_test(tst_alpha /bin/sh -c [=[printf 'PASS   : tst_alpha::one()\nSKIP   : tst_alpha::two() needs root\n   Loc: [tst_alpha.cpp(12)]\nPASS   : tst_alpha::three()\n@FOUR@\n']=])
add_test(tst_beta /bin/sh -c [=[echo 'SKIP   : tst_beta lintian is not installed'; exit 77]=])
set_tests_properties(tst_beta PROPERTIES SKIP_RETURN_CODE 77)
add_test(tst_gamma /bin/sh -c [=[echo 'PASS   : tst_gamma::only()'; echo 'a line with SKIP   : inside']=])
)";
    QStringList runs;
    for (const char *name : { "plain", "asan" }) {
        const QString build = dir.filePath(QLatin1String(name));
        QVERIFY(QDir().mkpath(build));
        QFile file(build + QStringLiteral("/CTestTestfile.cmake"));
        const QByteArray four = QByteArray(name) == "plain"
            ? "PASS   : tst_alpha::four()"
            : "SKIP   : tst_alpha::four() cannot run under a sanitizer";
        const QByteArray written = QByteArray(tests).replace("@FOUR@", four);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(written) == written.size());
        file.close();
        const ToolRun ctest = runTool(QStringLiteral(CTEST_COMMAND),
            { QStringLiteral("--test-dir"), build, QStringLiteral("-j"), QStringLiteral("3") });
        QVERIFY2(ctest.succeeded(), ctest.describe().constData());
        runs << QLatin1String(name) + QLatin1Char('=') + build
                + QStringLiteral("/Testing/Temporary/LastTest.log");
    }
    runs << QStringLiteral("tsan=") + dir.filePath(QStringLiteral("tsan/LastTest.log"));

    const ToolRun list = runTool(sourcePath("scripts/skipped-tests.sh"), runs);
    QVERIFY2(list.succeeded() && list.err.isEmpty(), list.describe().constData());
    QByteArrayList lines = list.out.split('\n');
    QCOMPARE(lines.takeFirst(), QByteArray("Skipped test functions: 3"));
    QCOMPARE(lines.takeLast(), QByteArray());
    std::sort(lines.begin(), lines.end());
    const QByteArrayList expected = {
        "  (no log of the tsan run: " + QFile::encodeName(dir.filePath(QStringLiteral("tsan/LastTest.log")))
            + ')',
        "  tst_alpha::four() cannot run under a sanitizer  [asan; passed in plain]",
        "  tst_alpha::two() needs root  [plain, asan]",
        "  tst_beta lintian is not installed  [plain, asan]",
    };
    QCOMPARE(lines, expected);
}

QTEST_GUILESS_MAIN(DevLoopTest)
#include "tst_devloop.moc"
