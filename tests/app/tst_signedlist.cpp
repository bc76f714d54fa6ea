// A run of the window over a signed list, from the Start button: a list signed
// by a trusted key is checked and the status bar names its signer; a list whose
// signature is required and does not hold stops the run before any file is
// checked. A list on media that is unmounted right after reading is verified
// from the bytes read.
#include "app/mainwindow.h"
#include "engine/rundata.h"
#include "signing/trustanchors.h"
#include "support/filedigest.h"
#include "support/fixturefiles.h"
#include "support/messageboxanswerer.h"
#include "support/mountpoints.h"
#include "support/runwindow.h"
#include "support/signingkeys.h"
#include "support/squashfsmedia.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <memory>

namespace
{

const QString notVerified = QStringLiteral("Check failed: list of files not verified");
const QString gostSigner = QStringLiteral("CN=List signer gost,O=Kavu test");

} // namespace

class SignedListTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void trustedSignatureRuns();
    void refusedListChecksNothing_data();
    void refusedListChecksNothing();
    void listOnMediaUnmountedAfterReading_data();
    void listOnMediaUnmountedAfterReading();

private:
    // Writes the list of the tree's files into dir; signer (gost, stranger...)
    // signs it, "other" signs another list in its place, "changed" changes a
    // byte of the list after signing; no signer: no signature.
    bool writeSignedList(const QString &dir, const QString &signer, const QString &content);
    void verifyNothingChecked(MainWindow &window);

    QTemporaryDir config;
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<SigningKeys> keys;
    QString media;
    QString reports;
    QByteArray listText;
};

void SignedListTest::initTestCase()
{
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit()); // never the user's saved settings
    if (trustAnchorsIn(systemTrustDirectory, 0).configured())
        QSKIP("this machine has trust anchors in /etc/kavu/trusted-lists: the tests' own are never read");
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    keys = std::make_unique<SigningKeys>(tmp->filePath(QStringLiteral("keys")));
    QVERIFY2(keys->ok(), qPrintable(keys->failure()));
    QVERIFY2(keys->gostOk(), "the GOST engine (libengine-gost-openssl) is missing");

    const QString anchors = tmp->filePath(QStringLiteral("anchors"));
    QVERIFY(SigningKeys::makeTestAnchorDirectory(anchors));
    QVERIFY(QFile::copy(keys->path(QStringLiteral("gostCa.pem")), anchors + QStringLiteral("/ca.pem")));
    qputenv(testTrustDirectoryVariable, QFile::encodeName(anchors));

    const QString tree = tmp->filePath(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree));
    for (const char *name : { "one", "two" }) {
        const QByteArray path = QFile::encodeName(tree) + '/' + name;
        QVERIFY(writeFile(path, QByteArray("content of ") + name + '\n'));
        listText += digestOf(path) + "  " + path + '\n';
    }
    media = tmp->filePath(QStringLiteral("media"));
    reports = tmp->filePath(QStringLiteral("reports"));
    QVERIFY(QDir().mkpath(media) && QDir().mkpath(reports));
}

void SignedListTest::cleanupTestCase()
{
    qunsetenv(testTrustDirectoryVariable);
    resetAll(); // the last run's records stay until the next run
}

void SignedListTest::init()
{
    for (const QString &name : entriesOf(reports))
        QVERIFY(QFile::remove(reports + QLatin1Char('/') + name));
}

bool SignedListTest::writeSignedList(const QString &dir, const QString &signer, const QString &content)
{
    const QString list = dir + QStringLiteral("/gostsums.txt");
    for (const char *suffix : { ".p7s", ".sig", ".asc" })
        QFile::remove(list + QLatin1String(suffix));
    const QString other = tmp->filePath(QStringLiteral("other.txt"));
    if (!writeFile(list, listText) || !writeFile(other, listText + listText))
        return false;
    if (signer.isEmpty())
        return true;
    if (!keys->signCms(content == QLatin1String("other") ? other : list, list + ".p7s", signer))
        return false;
    if (content != QLatin1String("changed"))
        return true;
    QByteArray changed = listText;
    changed[0] = changed[0] == 'a' ? 'b' : 'a';
    return writeFile(list, changed);
}

// Nothing was checked and nothing written: the run ended at its list.
void SignedListTest::verifyNothingChecked(MainWindow &window)
{
    QCOMPARE(files.size(), size_t(0));
    QCOMPARE(count_checked, uint64_t(0));
    QCOMPARE(window.tableModel.rowCount(), 0);
    QCOMPARE(entriesOf(reports), QStringList());
    QVERIFY(window.ui->startToolButton->isEnabled());
    QVERIFY(window.currentTask == nullptr);
}

void SignedListTest::trustedSignatureRuns()
{
    QVERIFY(writeSignedList(media, QStringLiteral("gost"), QString()));
    MainWindow window(nullptr);
    prepareRun(window, media, reports);
    MessageBoxAnswerer boxes;
    QTest::mouseClick(window.ui->startToolButton, Qt::LeftButton);

    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Check complete"));
    QCOMPARE(window.tableModel.rowCount(), 2);
    QCOMPARE(OK_files.size(), size_t(2));
    const QString shown = window.ui->statusBar->currentMessage();
    QVERIFY2(QRegularExpression(QStringLiteral("^List signed by ") + QRegularExpression::escape(gostSigner)
                 + QStringLiteral(", \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$"))
                 .match(shown)
                 .hasMatch(),
        qPrintable(shown));
    // The reports keep their form: the signer is said in the window only.
    QVERIFY(!readAll(reports + QStringLiteral("/report.txt")).contains("List signed"));
}

void SignedListTest::refusedListChecksNothing_data()
{
    QTest::addColumn<QString>("signer");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("signatureFile"); // the one the message names, by suffix
    QTest::addColumn<QString>("reason");

    QTest::newRow("no signature") << QString() << QString() << QString() << "no signature beside it";
    QTest::newRow("one byte changed") << "gost"
                                      << "changed"
                                      << ".p7s"
                                      << "bad signature";
    QTest::newRow("another list's signature") << "gost"
                                              << "other"
                                              << ".p7s"
                                              << "bad signature";
    QTest::newRow("signer not trusted") << "stranger" << QString() << ".p7s"
                                        << "unknown signer";
    QTest::newRow("certificate expired") << "gostExpired" << QString() << ".p7s"
                                         << "has expired";
}

void SignedListTest::refusedListChecksNothing()
{
    QFETCH(QString, signer);
    QFETCH(QString, content);
    QFETCH(QString, signatureFile);
    QFETCH(QString, reason);

    QVERIFY(writeSignedList(media, signer, content));
    MainWindow window(nullptr);
    prepareRun(window, media, reports);
    MessageBoxAnswerer boxes;
    QTest::mouseClick(window.ui->startToolButton, Qt::LeftButton);

    QCOMPARE(boxes.boxes.size(), 1);
    const ShownBox &box = boxes.boxes.front();
    QCOMPARE(box.icon, QMessageBox::Critical);
    const QString list = media + QStringLiteral("/gostsums.txt");
    const QString expectedStart = notVerified + QLatin1Char('\n') + list + QLatin1Char('\n')
        + (signatureFile.isEmpty() ? QString() : list + signatureFile + QStringLiteral(": "));
    QVERIFY2(box.text.startsWith(expectedStart), qPrintable(box.text));
    QVERIFY2(box.text.contains(reason), qPrintable(box.text));
    QCOMPARE(window.statusLabel->text(), notVerified);
    QCOMPARE(window.ui->statusBar->currentMessage(), QString());
    verifyNothingChecked(window);
}

void SignedListTest::listOnMediaUnmountedAfterReading_data()
{
    QTest::addColumn<QString>("content");
    QTest::newRow("signed list") << QString();
    QTest::newRow("signature of another list") << "other";
}

// The media is a squashfs image mounted by the run's mount step and unmounted
// by its unmount step before any file is checked: what was verified can only
// be the bytes read while it was mounted.
void SignedListTest::listOnMediaUnmountedAfterReading()
{
    QFETCH(QString, content);
    const QString unavailable = squashfsMediaUnavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    const QString realMount = QStandardPaths::findExecutable(QStringLiteral("mount"));

    QTemporaryDir work(tmp->filePath(QStringLiteral("image-XXXXXX")));
    QVERIFY(work.isValid());
    const QString root = QFileInfo(work.path()).canonicalFilePath();
    const QString mediaPoint = root + QStringLiteral("/cdrom");
    QVERIFY(QDir().mkpath(root + QStringLiteral("/content")));
    QVERIFY(writeSignedList(root + QStringLiteral("/content"), QStringLiteral("gost"), content));
    // The window runs "mount MEDIA": this one finds MEDIA in the test's own fstab.
    const UnmountAtEnd unmountAtEnd(QFile::encodeName(mediaPoint));
    const SquashfsMedia media = makeSquashfsMedia(root, root + QStringLiteral("/content"), mediaPoint,
        realMount, QStandardPaths::findExecutable(QStringLiteral("umount")));
    QVERIFY2(media.failure.isEmpty(), qPrintable(media.failure));
    if (!media.refusal.isEmpty())
        QSKIP(qPrintable(media.refusal));
    QVERIFY(!isMounted(QFile::encodeName(mediaPoint)));
    const QString bin = media.bin;

    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    MainWindow window(nullptr);
    prepareRun(window, mediaPoint, reports);
    window.ui->mountCheckBox->setChecked(true);
    MessageBoxAnswerer boxes; // prepareRun mounts without asking for the media
    QTest::mouseClick(window.ui->startToolButton, Qt::LeftButton);
    qputenv("PATH", path);

    QVERIFY(!isMounted(QFile::encodeName(mediaPoint)));
    if (content.isEmpty()) {
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(window.statusLabel->text(), QStringLiteral("Check complete"));
        QCOMPARE(OK_files.size(), size_t(2));
        QVERIFY(window.ui->statusBar->currentMessage().startsWith(
            QStringLiteral("List signed by ") + gostSigner));
        return;
    }
    QCOMPARE(boxes.boxes.size(), 1);
    const ShownBox &box = boxes.boxes.front();
    QCOMPARE(box.icon, QMessageBox::Critical);
    const QString list = mediaPoint + QStringLiteral("/gostsums.txt");
    QVERIFY2(box.text.startsWith(notVerified + QLatin1Char('\n') + list + QLatin1Char('\n') + list
                 + QStringLiteral(".p7s: bad signature")),
        qPrintable(box.text));
    // The unmount step ran after the refused list, as after one not read, and
    // its text stays in the status label.
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Umounting media..."));
    verifyNothingChecked(window);
}

QTEST_MAIN(SignedListTest)
#include "tst_signedlist.moc"
