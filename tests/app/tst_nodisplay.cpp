// The window program where no display can be opened: one line that says so,
// status 1, instead of Qt's abort.

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

// Runs the window program as a child process, once per data row, in an environment where its
// display or platform plugin cannot be opened. Each row sets or leaves out two variables and gives
// the fragment expected inside the error line. The child must then exit by itself with that line
// alone and leave its config directory empty.
class NoDisplayTest : public QObject
{
    Q_OBJECT

private slots:
    void saysSoAndExits_data();
    void saysSoAndExits();
};

void NoDisplayTest::saysSoAndExits_data()
{
    QTest::addColumn<QString>("display"); // null: unset
    QTest::addColumn<QString>("platform"); // null: unset
    QTest::addColumn<QByteArray>("where");
    QTest::newRow("DISPLAY unset") << QString() << QString() << QByteArray("DISPLAY is not set");
    // No X server listens on a display of this number.
    QTest::newRow("DISPLAY of no server") << ":7391" << QString() << QByteArray("DISPLAY=:7391");
    QTest::newRow("platform that does not exist")
        << QString() << "no-such-platform" << QByteArray("platform 'no-such-platform'");
}

void NoDisplayTest::saysSoAndExits()
{
    QFETCH(QString, display);
    QFETCH(QString, platform);
    QFETCH(QByteArray, where);
    // The socket name is the display without its colon: ":7391" gives /tmp/.X11-unix/X7391.
    if (!display.isNull() && QFile::exists("/tmp/.X11-unix/X" + display.mid(1)))
        QSKIP("an X server listens on the display this test takes for dead");
    QTemporaryDir config;
    QVERIFY(config.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Values inherited from the session running the tests would otherwise reach the child, and a
    // null column would not mean unset.
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(QString::fromLatin1(name));
    if (!display.isNull())
        env.insert("DISPLAY", display);
    if (!platform.isNull())
        env.insert("QT_QPA_PLATFORM", platform);
    env.insert("XDG_CONFIG_HOME", config.path());

    QProcess window;
    window.setProcessEnvironment(env);
    window.start(QStringLiteral(WINDOW_PATH), QStringList());
    QVERIFY(window.waitForFinished(30000));
    // Checked before the exit code, which means nothing after a crash; an abort shows up here as
    // CrashExit.
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 1);
    QCOMPARE(window.readAllStandardError(),
        "kavu-integrity-check: no display could be opened (" + where
            + "); kavu-integrity-cli checks without a window\n");
    QCOMPARE(window.readAllStandardOutput(), QByteArray());
    QVERIFY(QDir(config.path()).isEmpty());
}

// Creates no GUI application, so the test itself runs without a display.
QTEST_GUILESS_MAIN(NoDisplayTest)
#include "tst_nodisplay.moc"
