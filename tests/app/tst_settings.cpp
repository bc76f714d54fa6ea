// The window's saved settings: first start, a second start that remembers every
// value, and stores that are damaged or hold values of the wrong type.

#include "app/mainwindow.h"

#include "ui_mainwindow.h"

#include <kavuintegration.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <random>

namespace
{

const QStringList defaultForce = {
    "/boot/.*",
    "/bin/.*",
    "/lib/.*",
    "/usr/bin/.*",
    "/lib/security/.*",
    "/etc/init.d/.*",
};

const QStringList defaultIgnore = {
    "/etc/.*",
    "/var/.*",
    "/tmp/.*",
    "/proc/.*",
    "/sys/.*",
    "/usr/share/kavu-wm/theme/.*.themerc",
    "/usr/share/pam-configs/.*",
    "/usr/share/bind9/bind9-default.md5sum",
    "/usr/lib/openoffice/basis3.2/share/registry/data/org/openoffice/Office/.*.xcu",
    "/usr/share/applications/.*qt4.*.desktop",
};

const QStringList allKeys = {
    "geometry",
    "splitterSizes",
    "tableViewGeometry",
    "mediaMountPoint",
    "mountMedia",
    "forceList",
    "ignoreList",
    "txtReportFile",
    "generateTxtReport",
    "htmlReportFile",
    "generateHtmlReport",
    "xmlReportFile",
    "generateXmlReport",
    "force",
    "scroll",
};

QStringList listTexts(const QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// What a user sees of the twelve plain keys, by key name.
QVariantMap shownValues(const MainWindow &window)
{
    const Ui::MainWindowClass *ui = window.ui;
    return {
        { "mediaMountPoint", ui->mediaLineEdit->text() },
        { "mountMedia", ui->mountCheckBox->isChecked() },
        { "forceList", listTexts(ui->forceListWidget) },
        { "ignoreList", listTexts(ui->ignoreListWidget) },
        { "txtReportFile", ui->txtPathLineEdit->text() },
        { "generateTxtReport", ui->txtCheckBox->isChecked() },
        { "htmlReportFile", ui->htmlPathLineEdit->text() },
        { "generateHtmlReport", ui->htmlCheckBox->isChecked() },
        { "xmlReportFile", ui->xmlPathLineEdit->text() },
        { "generateXmlReport", ui->xmlCheckBox->isChecked() },
        { "force", ui->forceCheckBox->isChecked() },
        { "scroll", ui->scrollCheckBox->isChecked() },
    };
}

QVariantMap firstStartValues(const QString &workingDir)
{
    return {
        { "mediaMountPoint", "/media/cdrom" },
        { "mountMedia", false },
        { "forceList", defaultForce },
        { "ignoreList", defaultIgnore },
        { "txtReportFile", workingDir + "/report.txt" },
        { "generateTxtReport", false },
        { "htmlReportFile", workingDir + "/report.html" },
        { "generateHtmlReport", false },
        { "xmlReportFile", workingDir + "/report.xml" },
        { "generateXmlReport", false },
        { "force", true },
        { "scroll", true },
    };
}

// A report's path field and browse button follow its check box.
void verifyReportControlsFollowChecks(const MainWindow &window)
{
    const Ui::MainWindowClass *ui = window.ui;
    QCOMPARE(ui->txtPathLineEdit->isEnabled(), ui->txtCheckBox->isChecked());
    QCOMPARE(ui->txtBrowseToolButton->isEnabled(), ui->txtCheckBox->isChecked());
    QCOMPARE(ui->htmlPathLineEdit->isEnabled(), ui->htmlCheckBox->isChecked());
    QCOMPARE(ui->htmlBrowseToolButton->isEnabled(), ui->htmlCheckBox->isChecked());
    QCOMPARE(ui->xmlPathLineEdit->isEnabled(), ui->xmlCheckBox->isChecked());
    QCOMPARE(ui->xmlBrowseToolButton->isEnabled(), ui->xmlCheckBox->isChecked());
}

// Types like a keyboard would, Cyrillic included.
void replaceText(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(edit, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void setChecked(QCheckBox *box, bool checked)
{
    if (box->isChecked() != checked)
        box->click();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void firstStart();
    void storeIsTheKavuFileUnderTheConfigDirectory();
    void startedFromRoot();
    void secondStartRemembersEveryValue();
    void emptiedListsStayEmpty();
    void nothingIsWrittenBeforeDestruction();
    void damagedStore_data();
    void damagedStore();

private:
    QString storePath() const
    {
        return configDir->path() + "/Kavu/" + QCoreApplication::applicationName() + ".conf";
    }
    void writeStore(const QByteArray &content) const;

    QTemporaryDir xdgHome;
    std::unique_ptr<QTemporaryDir> configDir;
    QString startDir;
    QByteArray freshSplitterState;
    QByteArray freshHeaderState;
    QString userStore;
    bool userStoreExisted = false;
};

void TestSettings::initTestCase()
{
    QVERIFY(xdgHome.isValid());
    userStore = QDir::homePath() + "/.config/Kavu/" + QCoreApplication::applicationName() + ".conf";
    userStoreExisted = QFileInfo::exists(userStore);
    // Both ways of placing the default store point away from the user's own files.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdgHome.path()));
    kavuInit("1.3.3", "System integrity check for Kavu desktop");
    QApplication::setQuitOnLastWindowClosed(false);
    startDir = QDir::currentPath();

    // The layout of a window that found no blobs in the store.
    QTemporaryDir emptyStore;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, emptyStore.path());
    MainWindow fresh;
    freshSplitterState = fresh.ui->splitter->saveState();
    freshHeaderState = fresh.ui->tableView->horizontalHeader()->saveState();
}

void TestSettings::init()
{
    // A fresh store per test: Qt caches parsed files by path within a process.
    configDir.reset(new QTemporaryDir);
    QVERIFY(configDir->isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configDir->path());
}

void TestSettings::cleanup()
{
    QDir::setCurrent(startDir);
}

void TestSettings::cleanupTestCase()
{
    if (!userStoreExisted)
        QVERIFY2(!QFileInfo::exists(userStore), qPrintable(userStore));
}

void TestSettings::writeStore(const QByteArray &content) const
{
    QVERIFY(QDir().mkpath(QFileInfo(storePath()).path()));
    QFile file(storePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

void TestSettings::firstStart()
{
    QVERIFY(!QFileInfo::exists(storePath()));
    MainWindow window;
    QCOMPARE(window.size(), QSize(707, 786));

    const QVariantMap shown = shownValues(window);
    const QVariantMap expected = firstStartValues(QDir::currentPath());
    for (const QString &key : expected.keys())
        QVERIFY2(shown.value(key) == expected.value(key), qPrintable(key));
    verifyReportControlsFollowChecks(window);
    QVERIFY(!window.ui->txtPathLineEdit->isEnabled());

    // No blobs: the splitter and the header keep the layout of the form.
    QCOMPARE(window.ui->splitter->saveState(), freshSplitterState);
    QCOMPARE(window.ui->tableView->horizontalHeader()->saveState(), freshHeaderState);
}

void TestSettings::storeIsTheKavuFileUnderTheConfigDirectory()
{
    QCOMPARE(QSettings().fileName(), storePath());
    {
        MainWindow window;
    }
    QVERIFY(QFileInfo::exists(storePath()));

    QSettings written(storePath(), QSettings::IniFormat);
    QCOMPARE(written.childGroups(), QStringList { "MainWindow" });
    QCOMPARE(written.childKeys(), QStringList());
    written.beginGroup("MainWindow");
    QStringList keys = written.childKeys();
    QStringList expectedKeys = allKeys;
    keys.sort();
    expectedKeys.sort();
    QCOMPARE(keys, expectedKeys);
    QCOMPARE(written.value("force").toBool(), true);
    QCOMPARE(written.value("forceList").toStringList(), defaultForce);
}

void TestSettings::startedFromRoot()
{
    QVERIFY(QDir::setCurrent("/"));
    {
        MainWindow window;
        QCOMPARE(window.ui->txtPathLineEdit->text(), QString("//report.txt"));
        QCOMPARE(window.ui->htmlPathLineEdit->text(), QString("//report.html"));
        QCOMPARE(window.ui->xmlPathLineEdit->text(), QString("//report.xml"));
    }
    // Once saved, the paths no longer depend on where the program starts.
    QVERIFY(QDir::setCurrent(configDir->path()));
    MainWindow window;
    QCOMPARE(window.ui->txtPathLineEdit->text(), QString("//report.txt"));
    QCOMPARE(window.ui->htmlPathLineEdit->text(), QString("//report.html"));
    QCOMPARE(window.ui->xmlPathLineEdit->text(), QString("//report.xml"));
}

void TestSettings::secondStartRemembersEveryValue()
{
    // Twice: every switch goes away from its default and comes back, so a
    // saved false is told apart from a missing key.
    const QStringList forceList = { "/a/.*", "  spaced  ", "/a/.*", "(", QString::fromUtf8("/home/Юзер/.*") };
    const QStringList ignoreList = { "/z, with comma", "quo\"te", "back\\slash", "/z, with comma", "=;#[x]" };
    const QList<bool> flips = { true, false };
    for (bool flip : flips) {
        QRect geometry;
        QList<int> splitterSizes;
        int firstColumnWidth = 0;
        QVariantMap expected;
        {
            auto window = std::make_unique<MainWindow>();
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            Ui::MainWindowClass *ui = window->ui;

            window->setGeometry(flip ? QRect(40, 50, 640, 700) : QRect(10, 20, 720, 800));
            QTest::qWait(10);
            const int splitterWidth = ui->splitter->width();
            ui->splitter->setSizes({ flip ? splitterWidth / 4 : splitterWidth * 2 / 3, splitterWidth });
            QHeaderView *header = ui->tableView->horizontalHeader();
            header->resizeSection(0, flip ? 333 : 222);
            header->setSortIndicator(1, flip ? Qt::DescendingOrder : Qt::AscendingOrder);

            replaceText(ui->mediaLineEdit, flip ? QString::fromUtf8("/mnt/диск 1") : "/media/cdrom");
            setChecked(ui->mountCheckBox, flip);
            ui->forceListWidget->clear();
            ui->forceListWidget->addItems(flip ? forceList : defaultForce);
            ui->ignoreListWidget->clear();
            ui->ignoreListWidget->addItems(flip ? ignoreList : defaultIgnore);
            for (QCheckBox *box : { ui->txtCheckBox, ui->htmlCheckBox, ui->xmlCheckBox })
                setChecked(box, flip);
            if (flip) {
                replaceText(ui->txtPathLineEdit, "/srv/out/r 1.txt");
                replaceText(ui->htmlPathLineEdit, QString::fromUtf8("/srv/отчёт.html"));
                replaceText(ui->xmlPathLineEdit, "");
            } else {
                // Typed while the report is switched off: still saved.
                setChecked(ui->xmlCheckBox, true);
                replaceText(ui->xmlPathLineEdit, "/tmp/x.xml");
                setChecked(ui->xmlCheckBox, false);
            }
            setChecked(ui->forceCheckBox, !flip);
            setChecked(ui->scrollCheckBox, !flip);

            geometry = window->geometry();
            splitterSizes = ui->splitter->sizes();
            firstColumnWidth = header->sectionSize(0);
            expected = shownValues(*window);

            // The user leaves through the menu.
            ui->exitAction->trigger();
            QVERIFY(!window->isVisible());
        }
        QCOMPARE(expected.value("force").toBool(), !flip);
        QCOMPARE(expected.value("forceList").toStringList(), flip ? forceList : defaultForce);

        MainWindow window;
        const QVariantMap shown = shownValues(window);
        for (const QString &key : expected.keys())
            QVERIFY2(shown.value(key) == expected.value(key), qPrintable(key));
        verifyReportControlsFollowChecks(window);
        QCOMPARE(window.geometry(), geometry);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.geometry(), geometry);
        QCOMPARE(window.ui->splitter->sizes(), splitterSizes);
        const QHeaderView *header = window.ui->tableView->horizontalHeader();
        QCOMPARE(header->sectionSize(0), firstColumnWidth);
        QCOMPARE(header->sortIndicatorSection(), 1);
        QCOMPARE(header->sortIndicatorOrder(), flip ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
}

void TestSettings::emptiedListsStayEmpty()
{
    {
        MainWindow window;
        window.ui->forceListWidget->clear();
        window.ui->ignoreListWidget->clear();
    }
    for (int start = 0; start < 2; ++start) {
        MainWindow window;
        QCOMPARE(window.ui->forceListWidget->count(), 0);
        QCOMPARE(window.ui->ignoreListWidget->count(), 0);
    }
}

void TestSettings::nothingIsWrittenBeforeDestruction()
{
    {
        MainWindow window;
    }
    const QByteArray previous = readFile(storePath());
    QVERIFY(!previous.isEmpty());
    const QDateTime previousTime = QFileInfo(storePath()).lastModified();

    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->ui->forceCheckBox->click();
    window->ui->txtCheckBox->click();
    replaceText(window->ui->mediaLineEdit, "/mnt/other");
    window->ui->forceListWidget->clear();
    QTest::qWait(50);
    // A process killed now leaves the store as the previous exit wrote it.
    QCOMPARE(readFile(storePath()), previous);
    QCOMPARE(QFileInfo(storePath()).lastModified(), previousTime);

    window.reset();
    QSettings stored(storePath(), QSettings::IniFormat);
    stored.beginGroup("MainWindow");
    QCOMPARE(stored.value("force").toBool(), false);
    QCOMPARE(stored.value("generateTxtReport").toBool(), true);
    QCOMPARE(stored.value("mediaMountPoint").toString(), QString("/mnt/other"));
    QCOMPARE(stored.value("forceList", QStringList { "missing" }).toStringList(), QStringList());
}

void TestSettings::damagedStore_data()
{
    QTest::addColumn<QByteArray>("content");
    // Keys whose value differs from a first start; the rest must be defaults.
    QTest::addColumn<QVariantMap>("changed");

    QTest::newRow("empty file") << QByteArray() << QVariantMap();
    QTest::newRow("keys outside the group") << QByteArray("[General]\nforce=false\nforceList=/x\n"
                                                          "[Other]\nscroll=false\n")
                                            << QVariantMap();

    // Converted as Qt converts variants: a plain text is a one-row list, any
    // text but "", "0" and "false" is true, a list of two is no text and no bool.
    QTest::newRow("wrong types") << QByteArray("[MainWindow]\n"
                                               "geometry=garbage\n"
                                               "splitterSizes=@ByteArray(garbage)\n"
                                               "tableViewGeometry=42\n"
                                               "mediaMountPoint=a, b\n"
                                               "mountMedia=a, b\n"
                                               "forceList=/opt/.*\n"
                                               "ignoreList=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5zzz)\n"
                                               "txtReportFile=42\n"
                                               "generateTxtReport=maybe\n"
                                               "htmlReportFile=@Invalid()\n"
                                               "generateHtmlReport=1\n"
                                               "xmlReportFile=\n"
                                               "generateXmlReport=@Invalid()\n"
                                               "force=FALSE\n"
                                               "scroll=@ByteArray()\n")
                                 << QVariantMap {
                                        { "mediaMountPoint", "" },
                                        { "forceList", QStringList { "/opt/.*" } },
                                        { "ignoreList", QStringList() },
                                        { "txtReportFile", "42" },
                                        { "generateTxtReport", true },
                                        { "htmlReportFile", "" },
                                        { "generateHtmlReport", true },
                                        { "xmlReportFile", "" },
                                        { "force", false },
                                        { "scroll", false },
                                    };

    // Cut in the middle of a key: what precedes it is read, the rest is missing.
    QTest::newRow("truncated") << QByteArray("[MainWindow]\n"
                                             "force=false\n"
                                             "forceList=/opt/.*, /srv/.*\n"
                                             "generateTxtReport=true\n"
                                             "ignoreList=/a/.*, /b/.*\n"
                                             "mediaMountPoint=/mnt/disc\n"
                                             "mountMe")
                               << QVariantMap {
                                      { "force", false },
                                      { "forceList", QStringList { "/opt/.*", "/srv/.*" } },
                                      { "generateTxtReport", true },
                                      { "ignoreList", QStringList { "/a/.*", "/b/.*" } },
                                      { "mediaMountPoint", "/mnt/disc" },
                                  };

    QTest::newRow("damaged lines between good ones")
        << QByteArray("[MainWindow]\nforce=false\n\x01\x02\xff\xfe no equals sign\n=\n"
                      "=orphan value\n\xc3(broken utf8=1\nscroll=false\n")
        << QVariantMap { { "force", false }, { "scroll", false } };

    std::mt19937 random(20240611);
    QByteArray noise("[MainWindow]\n");
    for (int i = 0; i < 8192; ++i)
        noise.append(char(random() & 0xff));
    QTest::newRow("binary noise") << noise << QVariantMap();
}

void TestSettings::damagedStore()
{
    QFETCH(QByteArray, content);
    QFETCH(QVariantMap, changed);
    writeStore(content);

    QVariantMap expected = firstStartValues(QDir::currentPath());
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        expected.insert(it.key(), it.value());

    QVariantMap restored;
    {
        MainWindow window;
        restored = shownValues(window);
        for (const QString &key : expected.keys())
            QVERIFY2(restored.value(key) == expected.value(key), qPrintable(key));
        verifyReportControlsFollowChecks(window);

        // None of these holds a blob a widget accepts.
        QCOMPARE(window.size(), QSize(707, 786));
        QCOMPARE(window.ui->splitter->saveState(), freshSplitterState);
        QCOMPARE(window.ui->tableView->horizontalHeader()->saveState(), freshHeaderState);
    }

    // The damaged file is replaced by a sound one holding what was shown.
    MainWindow window;
    const QVariantMap shown = shownValues(window);
    for (const QString &key : restored.keys())
        QVERIFY2(shown.value(key) == restored.value(key), qPrintable(key));
    // Unknown keys that Qt made of damaged lines may stay beside ours.
    QSettings stored(storePath(), QSettings::IniFormat);
    stored.beginGroup("MainWindow");
    for (const QString &key : allKeys)
        QVERIFY2(stored.contains(key), qPrintable(key));
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
