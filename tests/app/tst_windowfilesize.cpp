// The window program, run as a child process under a file-size limit that its
// reports outgrow: the run ends with its usual failure text ("Check failed: cant
// write report ...: File too large") in the status label and a message box, the
// program goes on and ends normally, the previous reports keep their bytes and no
// temporary report is left beside them.

#include "support/fixturefiles.h"
#include "support/hangguard.h"
#include "support/preload.h"

#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

namespace
{

const rlim_t sizeLimit = 16384;

// Starts the program with the file-size limit set, as `ulimit -f 16` would.
class LimitedProcess : public QProcess
{
protected:
    void setupChildProcess() override
    {
        struct rlimit limit;
        if (getrlimit(RLIMIT_FSIZE, &limit) == 0) {
            limit.rlim_cur = sizeLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
    }
};

} // namespace

class WindowFileSizeTest : public QObject
{
    Q_OBJECT

private slots:
    void reportsOverTheLimit_data();
    void reportsOverTheLimit();
};

void WindowFileSizeTest::reportsOverTheLimit_data()
{
    QTest::addColumn<QStringList>("kinds"); // of the reports chosen
    QTest::newRow("text report") << QStringList { "txt" };
    QTest::newRow("HTML report") << QStringList { "html" };
    QTest::newRow("XML report") << QStringList { "xml" };
    QTest::newRow("all three") << QStringList { "txt", "html", "xml" };
}

void WindowFileSizeTest::reportsOverTheLimit()
{
    QFETCH(QStringList, kinds);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    const QString media = base + "/media";
    const QString reports = base + "/reports";
    QVERIFY(QDir().mkpath(media) && QDir().mkpath(reports));
    // 2,000 long names that are not found: every report outgrows the limit.
    QByteArray list;
    for (int i = 0; i < 2000; ++i)
        list += QByteArray(64, '0') + ' ' + QFile::encodeName(base) + "/not-there/with-a-rather-long-name-"
            + QByteArray::number(i) + '\n';
    QVERIFY(writeFile(media + "/gostsums.txt", list));

    const QString store = base + "/config/Kavu/kavu-integrity-check.conf";
    QMap<QString, QByteArray> before;
    {
        QSettings settings(store, QSettings::IniFormat);
        settings.beginGroup("MainWindow");
        settings.setValue("mediaMountPoint", media);
        settings.setValue("mountMedia", false);
        settings.setValue("forceList", QStringList());
        settings.setValue("ignoreList", QStringList());
        settings.setValue("force", true);
        for (const QString &kind : QStringList { "txt", "html", "xml" }) {
            const QString path = reports + "/report." + kind;
            before[QFileInfo(path).fileName()] = "the previous report." + kind.toLatin1() + '\n';
            QVERIFY(writeFile(path, before.value(QFileInfo(path).fileName())));
            const QString key = kind == "txt" ? "Txt" : kind == "html" ? "Html" : "Xml";
            settings.setValue(kind + "ReportFile", path);
            settings.setValue("generate" + key + "Report", kinds.contains(kind));
        }
    }

    LimitedProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("XDG_CONFIG_HOME", base + "/config");
    env.insert("LD_PRELOAD", QFile::decodeName(preloadList(TELL_RUN_PATH)));
    window.setProcessEnvironment(env);
    window.setProcessChannelMode(QProcess::SeparateChannels);
    window.start(WINDOW_PATH, QStringList());
    QVERIFY(window.waitForStarted());
    const bool ended = window.waitForFinished(HangGuard::scaled(120) * 1000);
    if (!ended)
        window.kill();
    const QByteArray out = window.readAllStandardOutput();
    const QByteArray said = (window.exitStatus() == QProcess::CrashExit ? "it crashed" : "it exited")
        + QByteArray(" with ") + QByteArray::number(window.exitCode()) + "; the window wrote:\n" + out
        + window.readAllStandardError();
    QVERIFY2(ended, said.constData());
    QVERIFY2(window.exitStatus() == QProcess::NormalExit && window.exitCode() == 0, said.constData());

    // Told in the status label and in one box, naming every report with its reason.
    const QByteArray tooLarge = ": File too large";
    QByteArray status = "status: Check failed: cant write report";
    QByteArray box;
    if (kinds.size() == 1) {
        status += ' ' + QFile::encodeName(reports) + "/report." + kinds[0].toLatin1() + tooLarge;
        box = "box: " + status.mid(8) + '\n';
    } else {
        status += 's';
        for (const QString &kind : kinds) // in the order they are written
            status += QByteArray(kind == "txt" ? " " : ", ") + QFile::encodeName(reports) + "/report."
                + kind.toLatin1();
        box = "box: " + status.mid(8);
        for (const QString &kind : kinds)
            box += '\n' + QFile::encodeName(reports) + "/report." + kind.toLatin1() + tooLarge;
        box += '\n';
    }
    QVERIFY2(out.count(box) == 1, said.constData());
    QVERIFY2(out.endsWith(status + '\n'), said.constData());

    QMap<QString, QByteArray> after;
    for (const QString &name : entriesOf(reports))
        after[name] = readAll(reports + "/" + name);
    QCOMPARE(after, before);
}

QTEST_GUILESS_MAIN(WindowFileSizeTest)
#include "tst_windowfilesize.moc"
