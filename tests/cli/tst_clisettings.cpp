// The window's saved settings as the command line reads them: a store that the window
// would not use either (a link or a FIFO at its path; as root, a file or a directory
// of another user) is not read, the defaults apply, and standard error says why once.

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
    void refusedStoreIsNotRead_data();
    void refusedStoreIsNotRead();
};

void CliSettingsTest::refusedStoreIsNotRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<QString>("culprit"); // named on standard error, under the config home

    QTest::newRow("a store it may read") << "usable" << false << "";
    QTest::newRow("link at the store path") << "link" << false << "Kavu/kavu-integrity-check.conf";
    QTest::newRow("FIFO at the store path") << "fifo" << false << "Kavu/kavu-integrity-check.conf";
    QTest::newRow("file of another user") << "foreign file" << true << "Kavu/kavu-integrity-check.conf";
    QTest::newRow("settings directory of another user") << "foreign directory" << true << "Kavu";
}

void CliSettingsTest::refusedStoreIsNotRead()
{
    QFETCH(QString, kind);
    QFETCH(bool, needsRoot);
    QFETCH(QString, culprit);
    if (needsRoot && geteuid() != 0)
        QSKIP("only root can give files to another user, and only root refuses them");

    // The saved media point holds a list of one intact file; the default one, which a
    // refused store leaves, holds none.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
    QVERIFY(QDir().mkpath(QFile::decodeName(root + "/media"))
        && QDir().mkpath(QFile::decodeName(root + "/files")));
    const QByteArray file = root + "/files/a";
    QVERIFY(writeFile(file, "content\n"));
    QVERIFY(writeFile(root + "/media/gostsums.txt", digestOf(file) + "  " + file + "\n"));
    QVERIFY(!QFileInfo::exists("/media/cdrom/gostsums.txt"));

    const QString home = QFile::decodeName(root + "/config");
    const QString store = home + "/Kavu/kavu-integrity-check.conf";
    const QVariantMap saved { { "mediaMountPoint", QFile::decodeName(root + "/media") },
        { "ignoreList", QStringList() } };
    if (kind == "link") {
        saveWindowSettings(QFile::decodeName(root + "/elsewhere"), saved);
        QVERIFY(QDir().mkpath(home + "/Kavu"));
        QVERIFY(QFile::link(QFile::decodeName(root + "/elsewhere/Kavu/kavu-integrity-check.conf"), store));
    } else if (kind == "fifo") {
        QVERIFY(QDir().mkpath(home + "/Kavu"));
        QCOMPARE(mkfifo(QFile::encodeName(store).constData(), 0644), 0);
    } else {
        saveWindowSettings(home, saved);
        if (kind.startsWith("foreign")) {
            const QString owned = kind == "foreign file" ? store : home + "/Kavu";
            QCOMPARE(chown(QFile::encodeName(owned).constData(), otherUser, otherUser), 0);
        }
    }

    const CliRun run = runCli({ "check", "-v" }, { { "XDG_CONFIG_HOME", QFile::encodeName(home) } });
    QVERIFY2(!run.timedOut, describe(run).constData());
    const QByteArray refusal = "kavu-integrity-cli: saved settings not used: '"
        + QFile::encodeName(QDir::cleanPath(home + "/" + culprit)) + "'";
    if (kind == "usable") {
        QVERIFY2(run.exitCode == ExitIntact, describe(run).constData());
        QVERIFY2(!run.err.contains("saved settings"), describe(run).constData());
        return;
    }
    QVERIFY2(run.exitCode == ExitFailure, describe(run).constData());
    QVERIFY2(run.err.count(refusal) == 1, describe(run).constData());
    QCOMPARE(run.err.count("saved settings not used"), 1);
    QVERIFY2(run.err.contains("'/media/cdrom/gostsums.txt'"), describe(run).constData());

    // A run that takes nothing from the store does not look at it at all.
    const CliRun given = runCli({ "check", "-v", "--no-filters", "--media", root + "/media" },
        { { "XDG_CONFIG_HOME", QFile::encodeName(home) } });
    QVERIFY2(given.exitCode == ExitIntact, describe(given).constData());
    QVERIFY2(!given.err.contains("saved settings"), describe(given).constData());
}

QTEST_GUILESS_MAIN(CliSettingsTest)
#include "tst_clisettings.moc"
