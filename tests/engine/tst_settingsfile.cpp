// The rule by which the window's saved settings are used or refused, once for both
// front ends: the user's store is used when every file of it is missing or a regular
// file once the links are followed; as root, also only when every directory and link
// on the way, as written and as resolved, is root's. A refusal names what was
// refused first. The window and the command line each test their wiring to it
// (tests/app/tst_settings.cpp, tests/cli/tst_clisettings.cpp).

#include "engine/settings/settingsfile.h"
#include "support/fixturefiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

// Another user's id for the ownership cases (root only).
const uid_t otherUser = 4242;
const char application[] = "kavu-integrity-check";

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void storeRefusal_data();
    void storeRefusal();
};

void TestSettingsFile::storeRefusal_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("needsRoot");
    // What the refusal names first, under the temporary directory; null: none.
    QTest::addColumn<QString>("culprit");

    const QString store = "Kavu/" + QString(application) + ".conf";
    QTest::newRow("no store yet") << "none" << false << QString();
    QTest::newRow("a store of regular files") << "usable" << false << QString();
    QTest::newRow("link to a regular file") << "link" << false << QString();
    QTest::newRow("FIFO at the store path") << "fifo" << false << store;
    QTest::newRow("link to a FIFO") << "link to fifo" << false << store;
    QTest::newRow("link to a directory") << "link to directory" << false << store;
    QTest::newRow("device node at the store path") << "device" << false << store;
    QTest::newRow("FIFO at the organisation's file") << "org fifo" << false << "Kavu.conf";
    QTest::newRow("file of another user") << "foreign file" << true << store;
    QTest::newRow("settings directory of another user") << "foreign directory" << true << "Kavu";
    QTest::newRow("configuration home of another user") << "foreign home" << true << "";
    QTest::newRow("reached through a link in another user's directory") << "foreign way" << true << "alice";
    QTest::newRow("link of another user at the store path") << "foreign link" << true << store;
    QTest::newRow("link into another user's directory") << "link to foreign directory" << true << "alice";
    QTest::newRow("link to a link of another user") << "link to foreign link" << true << "hop";
    // As root, a file or directory that others may write is refused like one of another user.
    QTest::newRow("file writable by all") << "writable 0666 store" << true << store;
    QTest::newRow("file writable by its group") << "writable 0660 store" << true << store;
    QTest::newRow("settings directory writable by all") << "writable 0777 dir" << true << "Kavu";
    QTest::newRow("configuration home writable by its group") << "writable 0770 home" << true << "";
    QTest::newRow("sticky settings directory") << "writable 1777 dir" << false << QString();
}

void TestSettingsFile::storeRefusal()
{
    QFETCH(QString, kind);
    QFETCH(bool, needsRoot);
    QFETCH(QString, culprit);
    if (needsRoot && geteuid() != 0)
        QSKIP("only root can give files to another user, and only root refuses them");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString top = QFileInfo(dir.path()).canonicalFilePath();
    QString home = top;
    if (kind == "foreign way") {
        // The home is reached through a link in a directory of another user.
        QVERIFY(QDir(top).mkpath("real"));
        QVERIFY(QDir(top).mkpath("alice"));
        QCOMPARE(chown(encoded(top + "/alice").constData(), otherUser, otherUser), 0);
        QVERIFY(QFile::link(top + "/real", top + "/alice/config"));
        home = top + "/alice/config";
    }
    qputenv("XDG_CONFIG_HOME", encoded(home));
    const QString store = home + "/Kavu/" + application + ".conf";
    if (kind != "none")
        QVERIFY(QDir().mkpath(home + "/Kavu"));

    if (kind == "usable" || kind == "foreign way" || kind.startsWith("foreign ") || kind.startsWith("writable ")) {
        QVERIFY(writeFile(store, "[MainWindow]\n"));
        QVERIFY(writeFile(home + "/Kavu.conf", "[MainWindow]\n"));
    }
    if (kind == "link" || kind == "foreign link") {
        QVERIFY(writeFile(top + "/elsewhere.conf", "[MainWindow]\n"));
        QFile::remove(store);
        QVERIFY(QFile::link(top + "/elsewhere.conf", store));
        if (kind == "foreign link")
            QCOMPARE(lchown(encoded(store).constData(), otherUser, otherUser), 0);
    } else if (kind == "fifo") {
        QCOMPARE(mkfifo(encoded(store).constData(), 0644), 0);
    } else if (kind == "link to fifo") {
        QCOMPARE(mkfifo(encoded(top + "/fifo").constData(), 0644), 0);
        QVERIFY(QFile::link(top + "/fifo", store));
    } else if (kind == "link to directory") {
        QVERIFY(QDir(top).mkdir("directory"));
        QVERIFY(QFile::link(top + "/directory", store));
    } else if (kind == "device") {
        struct statvfs fs;
        QCOMPARE(statvfs(encoded(home).constData(), &fs), 0);
        if (fs.f_flag & ST_NODEV)
            QSKIP("the temporary directory's file system ignores device nodes");
        // A copy of /dev/null, made here.
        if (mknod(encoded(store).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP(qPrintable("cannot make a device node: " + QString::fromLocal8Bit(strerror(errno))));
    } else if (kind == "org fifo") {
        QCOMPARE(mkfifo(encoded(home + "/Kavu.conf").constData(), 0644), 0);
    } else if (kind == "foreign file") {
        QCOMPARE(chown(encoded(store).constData(), otherUser, otherUser), 0);
    } else if (kind == "foreign directory") {
        QCOMPARE(chown(encoded(home + "/Kavu").constData(), otherUser, otherUser), 0);
    } else if (kind == "foreign home") {
        QCOMPARE(chown(encoded(home).constData(), otherUser, otherUser), 0);
    } else if (kind == "link to foreign directory") {
        QVERIFY(QDir(top).mkdir("alice"));
        QVERIFY(writeFile(top + "/alice/kavu.conf", "[MainWindow]\n"));
        QCOMPARE(chown(encoded(top + "/alice").constData(), otherUser, otherUser), 0);
        QVERIFY(QFile::link(top + "/alice/kavu.conf", store));
    } else if (kind.startsWith("writable ")) {
        // "writable MODE store|dir|home"
        const QStringList words = kind.split(' ');
        const QString changed = words[2] == "store" ? store : words[2] == "dir" ? home + "/Kavu" : home;
        QCOMPARE(chmod(encoded(changed).constData(), mode_t(words[1].toUInt(nullptr, 8))), 0);
    } else if (kind == "link to foreign link") {
        QVERIFY(writeFile(top + "/victim", "[MainWindow]\n"));
        QVERIFY(QFile::link("victim", top + "/hop"));
        QCOMPARE(lchown(encoded(top + "/hop").constData(), otherUser, otherUser), 0);
        QVERIFY(QFile::link(top + "/hop", store));
    }

    // The files of the store in the order the front ends look at them.
    const QStringList files = userSettingsFiles("Kavu", application);
    QCOMPARE(files,
        QStringList(
            { QFileInfo(store).absoluteFilePath(), QFileInfo(home + "/Kavu.conf").absoluteFilePath() }));
    QString refusal;
    for (const QString &file : files) {
        refusal = settingsFileRefusal(file, geteuid());
        if (!refusal.isEmpty())
            break;
    }
    if (culprit.isNull()) {
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        return;
    }
    const QString named = "'" + QDir::cleanPath(top + "/" + culprit) + "'";
    QVERIFY2(refusal.startsWith(named + " "), qPrintable(refusal + " (expected " + named + ")"));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
