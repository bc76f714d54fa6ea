// The window's saved settings as the command line reads them (--window-filters): a
// store reached through a link is read as the window reads it; a store that the window
// would not use either (the rule of engine/settings/settingsfile.h, whose cases are in
// tests/engine/tst_settingsfile.cpp) is not read, the built-in lists apply, and
// standard error says why once. Without --window-filters no store is looked at.
// The system-wide files that Qt's store falls back to (in every directory of
// XDG_CONFIG_DIRS) pass the same rule, one by one: a refused one is skipped and named.

#include "clifixture.h"

#include "cli/cliexit.h"

#include <QtTest>

namespace
{

// Another user's id for the ownership cases (root only).
const uid_t otherUser = 4242;

} // namespace

class CliSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void storeReadWhereTheWindowWouldUseIt_data();
    void storeReadWhereTheWindowWouldUseIt();
    void systemWideFilesPassTheSameRule_data();
    void systemWideFilesPassTheSameRule();
};

void CliSettingsTest::storeReadWhereTheWindowWouldUseIt_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("culprit"); // named on standard error, under the config home

    // The refusal rule's cases are in tests/engine/tst_settingsfile.cpp; here one
    // refused store shows the wiring.
    QTest::newRow("a store it may read") << "usable"
                                         << "";
    QTest::newRow("link to a store it may read") << "link"
                                                 << "";
    QTest::newRow("link to a FIFO") << "link to fifo"
                                    << "Kavu/kavu-integrity-check.conf";
}

void CliSettingsTest::storeReadWhereTheWindowWouldUseIt()
{
    QFETCH(QString, kind);
    QFETCH(QString, culprit);

    // The saved lists drop every file; the built-in ones, which a refused store
    // leaves, keep /bin/sh (their force list holds /bin/.*).
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
    const QByteArray list = root + "/gostsums.txt";
    QVERIFY(writeFile(list, digestOf("/bin/sh") + "  /bin/sh\n"));

    const QString home = QFile::decodeName(root + "/config");
    const QString store = home + "/Kavu/kavu-integrity-check.conf";
    const QVariantMap saved { { "ignoreList", QStringList { ".*" } }, { "forceList", QStringList() } };
    if (kind == "link") {
        saveWindowSettings(QFile::decodeName(root + "/elsewhere"), saved);
        QVERIFY(QDir().mkpath(home + "/Kavu"));
        QVERIFY(QFile::link(QFile::decodeName(root + "/elsewhere/Kavu/kavu-integrity-check.conf"), store));
    } else if (kind == "link to fifo") {
        QVERIFY(QDir().mkpath(home + "/Kavu"));
        const QString fifo = QFile::decodeName(root + "/fifo");
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        QVERIFY(QFile::link(fifo, store));
    } else {
        saveWindowSettings(home, saved);
    }

    const std::map<QByteArray, QByteArray> env { { "XDG_CONFIG_HOME", QFile::encodeName(home) } };
    const CliRun run = runCli({ "check", "-v", "--window-filters", "--list", list }, env);
    QVERIFY2(!run.timedOut, describe(run).constData());
    const QByteArray refusal = "kavu-integrity-cli: saved settings not used: '"
        + QFile::encodeName(QDir::cleanPath(home + "/" + culprit)) + "'";
    if (culprit.isEmpty()) {
        QVERIFY2(run.exitCode == ExitNothingChecked, describe(run).constData());
        QCOMPARE(run.out, summary(Counts { 1, 1, 0, 0, 0, 0, 0, 0 }));
        QVERIFY2(!run.err.contains("saved settings"), describe(run).constData());
    } else {
        QVERIFY2(run.exitCode == ExitIntact, describe(run).constData());
        QCOMPARE(run.out, "/bin/sh: OK\n" + summary(1, 1, 0, 0, 0));
        QVERIFY2(run.err.count(refusal) == 1, describe(run).constData());
        QCOMPARE(run.err.count("saved settings not used"), 1);
    }

    // A run that takes nothing from the store does not look at it at all.
    const CliRun given = runCli({ "check", "-v", "--list", list }, env);
    QVERIFY2(given.exitCode == ExitIntact, describe(given).constData());
    QCOMPARE(given.out, "/bin/sh: OK\n" + summary(1, 1, 0, 0, 0));
    QCOMPARE(given.err, QByteArray());
}

void CliSettingsTest::systemWideFilesPassTheSameRule_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<bool>("dropped"); // whether the lists in effect drop /bin/sh
    // The system-wide files named on standard error, under the temporary directory.
    QTest::addColumn<QStringList>("refused");

    const QString appFile = "/Kavu/kavu-integrity-check.conf";
    QTest::newRow("another user's directory")
        << "foreign directory" << true << false << QStringList { "xdg-a" + appFile, "xdg-a/Kavu.conf" };
    QTest::newRow("another user's file")
        << "foreign file" << true << false << QStringList { "xdg-a" + appFile };
    QTest::newRow("FIFO at the application's file")
        << "fifo" << false << false << QStringList { "xdg-a" + appFile };
    QTest::newRow("FIFO at the organisation's file")
        << "org fifo" << false << false << QStringList { "xdg-a/Kavu.conf" };
    // This process's own files: system-wide defaults keep working.
    QTest::newRow("a file of this user") << "own" << false << true << QStringList();
    QTest::newRow("this user's directory after another user's")
        << "foreign then own" << true << true << QStringList { "xdg-f" + appFile, "xdg-f/Kavu.conf" };
    QTest::newRow("the user's own store first") << "user first" << false << false << QStringList();
}

void CliSettingsTest::systemWideFilesPassTheSameRule()
{
    QFETCH(QString, kind);
    QFETCH(bool, needsRoot);
    QFETCH(bool, dropped);
    QFETCH(QStringList, refused);
    if (needsRoot && geteuid() != 0)
        QSKIP("only root can give files to another user, and only root refuses them");

    // /bin/sh, listed with a checksum it does not have, is modified; the built-in
    // lists keep it (their force list holds /bin/.*), the planted ones drop it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString top = QFileInfo(dir.path()).canonicalFilePath();
    const QByteArray root = QFile::encodeName(top);
    QByteArray wrong = digestOf("/bin/sh");
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    const QByteArray list = root + "/gostsums.txt";
    QVERIFY(writeFile(list, wrong + "  /bin/sh\n"));

    const QString home = top + "/config";
    QVERIFY(QDir().mkpath(home));
    const QString systemA = top + "/xdg-a";
    const QString appFile = "/Kavu/kavu-integrity-check.conf";
    const QVariantMap dropAll { { "ignoreList", QStringList { ".*" } }, { "forceList", QStringList() } };
    const QVariantMap keepAll { { "ignoreList", QStringList() }, { "forceList", QStringList() } };
    QByteArray dirs = QFile::encodeName(systemA);
    QString fifo;
    if (kind == "fifo" || kind == "org fifo") {
        QVERIFY(QDir().mkpath(systemA + "/Kavu"));
        fifo = systemA + (kind == "fifo" ? appFile : "/Kavu.conf");
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    } else {
        saveWindowSettings(systemA, dropAll);
    }
    if (kind == "foreign directory")
        QCOMPARE(chown(QFile::encodeName(systemA).constData(), otherUser, otherUser), 0);
    if (kind == "foreign file")
        QCOMPARE(chown(QFile::encodeName(systemA + appFile).constData(), otherUser, otherUser), 0);
    if (kind == "foreign then own") {
        // Read first if it were read at all: it would keep /bin/sh.
        const QString foreign = top + "/xdg-f";
        saveWindowSettings(foreign, keepAll);
        QCOMPARE(chown(QFile::encodeName(foreign).constData(), otherUser, otherUser), 0);
        dirs = QFile::encodeName(foreign) + ':' + dirs;
    }
    if (kind == "user first")
        saveWindowSettings(home, keepAll);
    const QByteArray planted = fifo.isEmpty() ? readAll(systemA + appFile) : QByteArray();

    const std::map<QByteArray, QByteArray> env { { "XDG_CONFIG_HOME", QFile::encodeName(home) },
        { "XDG_CONFIG_DIRS", dirs } };
    CliLaunch launch;
    launch.args = { "check", "--window-filters", "--list", list };
    launch.env = env;
    launch.timeoutMs = 20000; // a FIFO opened for reading would wait for good
    const CliRun run = runCli(launch);
    QVERIFY2(!run.timedOut, describe(run).constData());
    if (dropped) {
        QVERIFY2(run.exitCode == ExitNothingChecked, describe(run).constData());
        QCOMPARE(run.out, summary(Counts { 1, 1, 0, 0, 0, 0, 0, 0 }));
    } else {
        QVERIFY2(run.exitCode == ExitModified, describe(run).constData());
        QCOMPARE(run.out, "/bin/sh: MODIFIED\n" + summary(1, 0, 1, 0, 0));
    }
    for (const QString &file : refused) {
        const QByteArray line = "kavu-integrity-cli: system-wide settings file '" + root + '/'
            + QFile::encodeName(file) + "' not used: ";
        QVERIFY2(run.err.count(line) == 1, describe(run).constData());
    }
    QVERIFY2(run.err.count('\n') == refused.size(), describe(run).constData()); // and nothing else

    if (!fifo.isEmpty()) {
        struct stat st;
        QCOMPARE(lstat(QFile::encodeName(fifo).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    } else {
        QCOMPARE(readAll(systemA + appFile), planted);
    }
}

QTEST_GUILESS_MAIN(CliSettingsTest)
#include "tst_clisettings.moc"
