// The window's saved settings: first start, a second start that remembers every
// value, stores that are damaged or hold values of the wrong type, a store kept
// elsewhere and reached through a link, and a store refused by the rule of
// engine/settings/settingsfile.h (its cases are in tests/engine/tst_settingsfile.cpp), which is
// neither read nor written. The system-wide files that Qt's store falls back to pass
// the same rule one by one and are otherwise read in Qt's order.

#include "app/mainwindow.h"
#include "support/keyboard.h"

#include "engine/settings/settingsfile.h"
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

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

// Prepares settings files in a fresh directory, builds a window on them, compares its widgets with
// the expected values and then looks at what its destruction wrote. The destructor does the
// saving, so windows live in inner blocks and the store is read back after the block ends, by a
// plain QSettings or a second window. The environment, Qt's settings paths and the working
// directory are shared by the whole process: init points them at the new directory and cleanup
// undoes what a test changed. Where messages matter, standard error is captured around the
// window's whole life, since loading and saving can both complain.
const QStringList defaultForce = {
    "/boot/.*",
    "/bin/.*",
    "/lib/.*",
    "/usr/bin/.*",
    "/lib/security/.*",
    "/etc/init.d/.*",
};

// Compared with the widget's rows as one list, so the order and the number of entries count as
// well as the texts. The same holds for the force list above.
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

// The twelve plain keys and the three layout blobs. The order does not matter, as the test that
// compares the whole list sorts both sides.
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

// Keeps row order and repeated rows, which the lists with duplicate entries depend on.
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
    // The values are compared as variants, so the types here (text, bool, list of texts) have to
    // stay the same as in firstStartValues and in the tables of changed values.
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

// The report paths are joined with a plain slash, so a working directory of "/" gives
// "//report.txt". The caller must pass the directory that was current when the window was built.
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
    // A failed comparison returns from this helper alone: the failure is recorded and the caller
    // goes on.
    const Ui::MainWindowClass *ui = window.ui;
    QCOMPARE(ui->txtPathLineEdit->isEnabled(), ui->txtCheckBox->isChecked());
    QCOMPARE(ui->txtBrowseToolButton->isEnabled(), ui->txtCheckBox->isChecked());
    QCOMPARE(ui->htmlPathLineEdit->isEnabled(), ui->htmlCheckBox->isChecked());
    QCOMPARE(ui->htmlBrowseToolButton->isEnabled(), ui->htmlCheckBox->isChecked());
    QCOMPARE(ui->xmlPathLineEdit->isEnabled(), ui->xmlCheckBox->isChecked());
    QCOMPARE(ui->xmlBrowseToolButton->isEnabled(), ui->xmlCheckBox->isChecked());
}

void setChecked(QCheckBox *box, bool checked)
{
    // A click toggles, so it is sent only when the state differs. It is used in place of setting
    // the state so that the box reacts as it does to a user, and a disabled box would ignore it.
    if (box->isChecked() != checked)
        box->click();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened looks the same as an empty one. A test that needs the
    // difference has to check for it separately.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // True only if the file took the whole content. It is closed on return, so the caller can open
    // it at once.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QStringList entriesOf(const QString &dir)
{
    // System is needed for FIFOs, device nodes and broken links, and Hidden for dot files. Without
    // them a leftover beside the store could go unseen.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

struct stat statOf(const QString &path)
{
    struct stat st = {};
    // lstat describes a link itself, not what it leads to. On failure the whole structure stays
    // zero, and mode 0 is no file type, so the S_ISREG and S_ISFIFO checks fail for a missing
    // path.
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

// What this process writes to standard error while the object lives.
class StderrCapture
{
public:
    explicit StderrCapture(const QString &file)
        : path(QFile::encodeName(file))
    {
        // Text buffered before the capture belongs to the old destination and must leave before
        // descriptor 2 changes.
        fflush(stderr);
        saved = dup(2);
        // Descriptor 2 becomes a second handle on the file, so the first can be closed at once.
        // The close-on-exec flag is not carried over to the copy.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    QByteArray taken()
    {
        // Ends the capture for good before reading, so that buffered text has reached the file.
        // Later output goes to the original standard error again.
        restore();
        return readFile(QFile::decodeName(path));
    }

private:
    void restore()
    {
        // Makes a second call harmless: after taken() the destructor finds -1 and leaves the
        // descriptors alone.
        if (saved < 0)
            return;
        // What is still buffered was written during the capture, so it must go to the file before
        // descriptor 2 is given back.
        fflush(stderr);
        dup2(saved, 2);
        ::close(saved);
        saved = -1;
    }
    QByteArray path;
    int saved = -1;
};

// Should a window wait on opening a FIFO for reading, writers come and go after a
// while, each letting one such open return, so that the test goes on and fails
// instead of hanging.
class FifoRescue
{
public:
    explicit FifoRescue(const QString &fifo)
        : path(QFile::encodeName(fifo))
        , rescuer([this] {
            // The first 100 rounds of 50 ms only wait, which gives the window about 5 s to behave.
            // From then on a writer turns up every 50 ms.
            for (int round = 0; !done; ++round) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                // Opening a FIFO for writing with O_NONBLOCK fails at once when nobody is reading,
                // so this thread never hangs itself. If a reader is waiting, the open succeeds and
                // releases it; the close then gives that reader an end of file.
                const int fd = round < 100 ? -1 : ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
        })
    {
    }
    ~FifoRescue()
    {
        // Set before the join, or the loop would never end. The join then waits for little more
        // than the current 50 ms pause.
        done = true;
        rescuer.join();
    }

private:
    QByteArray path;
    // Written by the test's thread while the rescuer reads it, hence atomic.
    std::atomic<bool> done { false };
    // Must stay the last member. Members are built in the order of declaration, and the thread
    // starts at once and uses path and done.
    std::thread rescuer;
};

// All three values differ from a first start, so a window that took anything from this content
// shows it. The link test uses the same bytes as the user's own saved file.
const QByteArray savedByOthers = "[MainWindow]\nforce=false\nmediaMountPoint=/mnt/planted\n"
                                 "ignoreList=/.*\n";

// Another user's id for the ownership cases (root only).
const uid_t otherUser = 4242;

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
    void firstStartFileColumnTakesFreeWidth();
    void storeIsTheKavuFileUnderTheConfigDirectory();
    void startedFromRoot();
    void secondStartRemembersEveryValue();
    void emptiedListsStayEmpty();
    void nothingIsWrittenBeforeDestruction();
    void damagedStore_data();
    void damagedStore();
    void storeReachedThroughALink_data();
    void storeReachedThroughALink();
    void refusedStore_data();
    void refusedStore();
    void systemWideFiles_data();
    void systemWideFiles();

private:
    // Worked out from configDir on each call, so it is valid only once init has run and follows
    // the directory of the current row.
    QString storePath() const
    {
        return configDir->path() + "/Kavu/" + QCoreApplication::applicationName() + ".conf";
    }
    void writeStore(const QByteArray &content) const;
    void useConfigHome(const QString &dir) const;

    QTemporaryDir xdgHome;
    // Resetting the pointer deletes the previous row's directory with everything in it.
    std::unique_ptr<QTemporaryDir> configDir;
    QString startDir;
    // The splitter and header layout of a window that restored nothing, taken once and compared
    // byte for byte by the tests that expect no stored layout to be accepted.
    QByteArray freshSplitterState;
    QByteArray freshHeaderState;
    QString userStore;
    bool userStoreExisted = false;
};

void TestSettings::initTestCase()
{
    QVERIFY(xdgHome.isValid());
    userStore = QDir::homePath() + "/.config/Kavu/" + QCoreApplication::applicationName() + ".conf";
    // Noted before any window exists, so that cleanupTestCase can tell a file the tests created
    // from one that was there already.
    userStoreExisted = QFileInfo::exists(userStore);
    // Both ways of placing the default store point away from the user's own files.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdgHome.path()));
    kavuInit("1.3.3", "System integrity check for Kavu desktop");
    // The tests close windows and go on to open others in the same process, so closing the last
    // one must not ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    startDir = QDir::currentPath();
    // The files that are checked before the store is opened are the ones it reads.
    QCOMPARE(userSettingsFiles(QCoreApplication::organizationName(), QCoreApplication::applicationName()),
        QStringList({ QSettings().fileName(), xdgHome.path() + "/Kavu.conf" }));

    // The layout of a window that found no blobs in the store.
    QTemporaryDir emptyStore;
    // The directory is declared before the window and so removed after it: the window still saves
    // when it is destroyed at the end of this function.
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
    useConfigHome(configDir->path());
}

void TestSettings::useConfigHome(const QString &dir) const
{
    // Qt's store keeps the directory it found first; the checks read the variable.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir));
    // A changed path applies to QSettings objects created afterwards, so this has to come before
    // the window. Both formats are redirected, so a store opened either way lands in dir.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
}

void TestSettings::cleanup()
{
    // Undone here and not at the end of the test that sets it, because cleanup also runs after a
    // failed or skipped row.
    qunsetenv("XDG_CONFIG_DIRS");
    // A test may leave the process inside configDir, which the next init deletes. A deleted
    // working directory would spoil the default report paths.
    QDir::setCurrent(startDir);
}

void TestSettings::cleanupTestCase()
{
    // If the file existed beforehand, its presence proves nothing, so the check is left out.
    if (!userStoreExisted)
        QVERIFY2(!QFileInfo::exists(userStore), qPrintable(userStore));
}

void TestSettings::writeStore(const QByteArray &content) const
{
    // A fresh configuration directory has no subdirectory for the store, and opening a file for
    // writing does not create one.
    QVERIFY(QDir().mkpath(QFileInfo(storePath()).path()));
    QFile file(storePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

void TestSettings::firstStart()
{
    QVERIFY(!QFileInfo::exists(storePath()));
    MainWindow window;
    // The size of a window that restored no geometry; damagedStore expects the same one.
    QCOMPARE(window.size(), QSize(707, 786));

    const QVariantMap shown = shownValues(window);
    const QVariantMap expected = firstStartValues(QDir::currentPath());
    for (const QString &key : expected.keys())
        QVERIFY2(shown.value(key) == expected.value(key), qPrintable(key));
    verifyReportControlsFollowChecks(window);
    // The helper above only compares the field with its box. This pins down which state a first
    // start has: off.
    QVERIFY(!window.ui->txtPathLineEdit->isEnabled());

    // No blobs: the splitter and the header keep the layout of the form.
    QCOMPARE(window.ui->splitter->saveState(), freshSplitterState);
    QCOMPARE(window.ui->tableView->horizontalHeader()->saveState(), freshHeaderState);
}

// With no saved header state, the File column fills what the Status column
// leaves of the table once the table is shown (as a run shows it), instead
// of Qt's default width; a width the user then gives it is saved and restored.
void TestSettings::firstStartFileColumnTakesFreeWidth()
{
    QVERIFY(!QFileInfo::exists(storePath()));
    int chosen = 0;
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.ui->tabWidget->setCurrentIndex(1); // as a started run does
        QHeaderView *header = window.ui->tableView->horizontalHeader();
        const int viewportWidth = window.ui->tableView->viewport()->width();
        QTRY_COMPARE(header->sectionSize(0) + header->sectionSize(1), viewportWidth);
        QVERIFY2(
            header->sectionSize(0) > viewportWidth / 2, qPrintable(QString::number(header->sectionSize(0))));

        // Filled once: a wider window leaves the column as it was, and the user's width stays.
        const int filled = header->sectionSize(0);
        window.resize(window.width() + 200, window.height());
        QTRY_VERIFY(window.ui->tableView->viewport()->width() > viewportWidth);
        QCOMPARE(header->sectionSize(0), filled);
        chosen = filled - 50;
        header->resizeSection(0, chosen);
        window.ui->exitAction->trigger();
    }
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.ui->tabWidget->setCurrentIndex(1);
    QTest::qWait(20);
    QCOMPARE(window.ui->tableView->horizontalHeader()->sectionSize(0), chosen);
}

void TestSettings::storeIsTheKavuFileUnderTheConfigDirectory()
{
    // Ties storePath to the path that a default QSettings picks; the other tests read and write
    // the file by that path.
    QCOMPARE(QSettings().fileName(), storePath());
    {
        // Never shown and never changed: building and destroying it is enough to write the store.
        // The block ends before the file is opened below.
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
    // Equal sorted lists mean that no key is missing and none is extra, the three layout blobs
    // included.
    QCOMPARE(keys, expectedKeys);
    QCOMPARE(written.value("force").toBool(), true);
    QCOMPARE(written.value("forceList").toStringList(), defaultForce);
}

void TestSettings::startedFromRoot()
{
    QVERIFY(QDir::setCurrent("/"));
    {
        MainWindow window;
        // The current directory is "/" and "/report.txt" is added to it. The doubled slash is kept
        // as it is, not tidied.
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
    // A comma separates list items in the file, and quotes, backslashes, semicolons and brackets
    // have meanings of their own there. "/z, with comma" must come back as one entry, and both
    // times it occurs.
    const QStringList ignoreList = { "/z, with comma", "quo\"te", "back\\slash", "/z, with comma", "=;#[x]" };
    const QList<bool> flips = { true, false };
    // Both rounds share one store, since init runs once for the whole function. The second round
    // therefore overwrites what the first saved.
    for (bool flip : flips) {
        QRect geometry;
        QList<int> splitterSizes;
        int firstColumnWidth = 0;
        QVariantMap expected;
        {
            auto window = std::make_unique<MainWindow>();
            window->show();
            // The sizes of the splitter and the header are settled only once the window is laid
            // out on screen.
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            Ui::MainWindowClass *ui = window->ui;

            window->setGeometry(flip ? QRect(40, 50, 640, 700) : QRect(10, 20, 720, 800));
            // Lets the resize be handled before the splitter's width is read, as the requested
            // sizes are computed from that width.
            QTest::qWait(10);
            const int splitterWidth = ui->splitter->width();
            // The two numbers add up to more than the width, so Qt uses them as a ratio: 1 to 4 or
            // 2 to 3. At a width of 600 the first asks for about 120 and 480. The sizes really
            // given are read back below.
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
            // Before the path fields are filled, because a report's field is enabled only while
            // its box is checked.
            for (QCheckBox *box : { ui->txtCheckBox, ui->htmlCheckBox, ui->xmlCheckBox })
                setChecked(box, flip);
            if (flip) {
                replaceText(ui->txtPathLineEdit, "/srv/out/r 1.txt");
                replaceText(ui->htmlPathLineEdit, QString::fromUtf8("/srv/отчёт.html"));
                // An empty path is a value of its own: it must come back empty and not as the
                // default report path.
                replaceText(ui->xmlPathLineEdit, "");
            } else {
                // Typed while the report is switched off: still saved.
                setChecked(ui->xmlCheckBox, true);
                replaceText(ui->xmlPathLineEdit, "/tmp/x.xml");
                // Leaves a new path behind a box that is off, so the path has to be saved whatever
                // the state of the box.
                setChecked(ui->xmlCheckBox, false);
            }
            // These two are on by default, so they move opposite to the others: the first round
            // saves false for them.
            setChecked(ui->forceCheckBox, !flip);
            setChecked(ui->scrollCheckBox, !flip);

            // Recorded after the last change and while the widgets still exist; the block's end
            // destroys them.
            geometry = window->geometry();
            splitterSizes = ui->splitter->sizes();
            firstColumnWidth = header->sectionSize(0);
            expected = shownValues(*window);

            // The user leaves through the menu.
            ui->exitAction->trigger();
            // The action hides the window, but the object lives on until the block ends.
            QVERIFY(!window->isVisible());
        }
        // The expected map was read from the widgets themselves. Checking it against the intended
        // values shows that the edits took effect, as two unchanged windows would also agree with
        // each other.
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
        // Compared before and after showing, because showing a window can still move or resize it.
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
    // The first start reads the lists emptied above and saves them again; the second reads that
    // save. An empty list mistaken for a missing key would bring the defaults back in either one.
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
    // readFile gives the same empty result for a missing file, so without this check the
    // comparison below could pass with no store at all.
    QVERIFY(!previous.isEmpty());
    // Catches a rewrite with the same bytes, which comparing the contents would miss.
    const QDateTime previousTime = QFileInfo(storePath()).lastModified();

    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->ui->forceCheckBox->click();
    window->ui->txtCheckBox->click();
    replaceText(window->ui->mediaLineEdit, "/mnt/other");
    window->ui->forceListWidget->clear();
    // Runs the event loop for a while, so a save put off to a timer or a later event would show up
    // here.
    QTest::qWait(50);
    // A process killed now leaves the store as the previous exit wrote it.
    QCOMPARE(readFile(storePath()), previous);
    QCOMPARE(QFileInfo(storePath()).lastModified(), previousTime);

    // Destroying the window is what saves; the changes made above must now be in the file.
    window.reset();
    QSettings stored(storePath(), QSettings::IniFormat);
    stored.beginGroup("MainWindow");
    QCOMPARE(stored.value("force").toBool(), false);
    QCOMPARE(stored.value("generateTxtReport").toBool(), true);
    QCOMPARE(stored.value("mediaMountPoint").toString(), QString("/mnt/other"));
    // The fallback differs from the expected result: a key that was never written would yield
    // "missing" instead of an empty list.
    QCOMPARE(stored.value("forceList", QStringList { "missing" }).toStringList(), QStringList());
}

void TestSettings::damagedStore_data()
{
    QTest::addColumn<QByteArray>("content");
    // Keys whose value differs from a first start; the rest must be defaults.
    QTest::addColumn<QVariantMap>("changed");

    QTest::newRow("empty file") << QByteArray() << QVariantMap();
    // Key names the window knows, but in other groups. They must not be taken for its own.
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

    // One good key stands before the damage and one after it, so reading has to continue past the
    // bad lines and not stop at the first.
    QTest::newRow("damaged lines between good ones")
        << QByteArray("[MainWindow]\nforce=false\n\x01\x02\xff\xfe no equals sign\n=\n"
                      "=orphan value\n\xc3(broken utf8=1\nscroll=false\n")
        << QVariantMap { { "force", false }, { "scroll", false } };

    // A fixed seed, and the sequence of this generator is laid down by the C++ standard, so the
    // noise has the same bytes on every run.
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

    // Starts from the defaults and replaces just the keys the row names. In the truncated row
    // "mountMe" is no known key, so mountMedia keeps its default, false.
    QVariantMap expected = firstStartValues(QDir::currentPath());
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        expected.insert(it.key(), it.value());

    // Declared outside the block, since the second window is compared with it after the first has
    // saved and gone.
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
    // Reads what the first window wrote on destruction, so damage that survived the save would
    // show as a difference here.
    const QVariantMap shown = shownValues(window);
    for (const QString &key : restored.keys())
        QVERIFY2(shown.value(key) == restored.value(key), qPrintable(key));
    // Unknown keys that Qt made of damaged lines may stay beside ours.
    QSettings stored(storePath(), QSettings::IniFormat);
    // The second window is still alive and has not saved, so this is the first window's file, and
    // it must hold the layout keys too.
    stored.beginGroup("MainWindow");
    for (const QString &key : allKeys)
        QVERIFY2(stored.contains(key), qPrintable(key));
}

void TestSettings::storeReachedThroughALink_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("absolute link to a file elsewhere") << "absolute";
    QTest::newRow("relative link to a relative link") << "chain";
}

void TestSettings::storeReachedThroughALink()
{
    // The user keeps the file elsewhere: it is read, and saved into, through the link.
    QFETCH(QString, kind);
    const QString elsewhere = configDir->path() + "/elsewhere";
    const QString target = elsewhere + "/kept.conf";
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir().mkpath(QFileInfo(storePath()).path()));
    QVERIFY(writeFile(target, savedByOthers));
    // A mode that a newly created file would not normally get, so a save that put a new file in
    // place of this one would be noticed.
    QCOMPARE(chmod(QFile::encodeName(target).constData(), 0640), 0);
    QString linkText = target;
    if (kind == "chain") {
        // The link text is relative and counts from the link's own directory, so "hop" leads to
        // kept.conf beside it. The store's link below climbs out of its directory to reach "hop".
        QVERIFY(QFile::link("kept.conf", elsewhere + "/hop"));
        linkText = "../elsewhere/hop";
    }
    // symlink stores the text exactly as given, which lets the check after the save compare it
    // character by character.
    QCOMPARE(symlink(QFile::encodeName(linkText).constData(), QFile::encodeName(storePath()).constData()), 0);
    // Taken of both directories, as a lock or temporary file could be left beside the link or
    // beside its target. The captured output lies outside both.
    const QStringList storeDirBefore = entriesOf(QFileInfo(storePath()).path());
    const QStringList elsewhereBefore = entriesOf(elsewhere);

    StderrCapture capture(configDir->path() + "/stderr");
    {
        MainWindow window;
        QCOMPARE(window.ui->forceCheckBox->isChecked(), false);
        QCOMPARE(window.ui->mediaLineEdit->text(), QString("/mnt/planted"));
        QCOMPARE(listTexts(window.ui->ignoreListWidget), QStringList { "/.*" });
        replaceText(window.ui->mediaLineEdit, "/mnt/typed");
    }
    // Taken once the window is gone, so complaints made while saving are included.
    const QByteArray said = capture.taken();
    QVERIFY2(!said.contains("saved settings"), said.constData());

    // The link stays as the user made it; the file it leads to holds the save.
    char written[PATH_MAX] = {};
    // readlink adds no terminating zero. The buffer starts zeroed and one byte is held back, so
    // the text is always terminated.
    QVERIFY(readlink(QFile::encodeName(storePath()).constData(), written, sizeof written - 1) > 0);
    QCOMPARE(QString::fromLocal8Bit(written), linkText);
    QVERIFY(S_ISREG(statOf(target).st_mode));
    // The mask drops the file type and keeps the permission bits.
    QCOMPARE(int(statOf(target).st_mode & 07777), 0640);
    QSettings stored(target, QSettings::IniFormat);
    QCOMPARE(stored.value("MainWindow/mediaMountPoint").toString(), QString("/mnt/typed"));
    QCOMPARE(stored.value("MainWindow/force").toBool(), false);
    QCOMPARE(entriesOf(QFileInfo(storePath()).path()), storeDirBefore);
    QCOMPARE(entriesOf(elsewhere), elsewhereBefore);

    MainWindow again;
    QCOMPARE(again.ui->mediaLineEdit->text(), QString("/mnt/typed"));
}

// The window's wiring to the refusal rule, whose cases tests/engine/tst_settingsfile.cpp
// holds: a store refused when the window opens is neither read nor written, and one
// that becomes a link to a FIFO while it is open is not written when it closes.
void TestSettings::refusedStore_data()
{
    QTest::addColumn<QString>("kind");
    // Named on standard error, under the temporary directory; @APP@ is the application.
    QTest::addColumn<QString>("culprit");

    QTest::newRow("link to a FIFO") << "link to fifo"
                                    << "Kavu/@APP@.conf";
    QTest::newRow("link to a FIFO planted while the window is open") << "late link"
                                                                     << "Kavu/@APP@.conf";
}

void TestSettings::refusedStore()
{
    QFETCH(QString, kind);
    QFETCH(QString, culprit);

    const QString top = configDir->path();
    const QString home = top;
    const QString store = home + "/Kavu/" + QCoreApplication::applicationName() + ".conf";
    QVERIFY(QDir().mkpath(home + "/Kavu"));
    // The FIFO that must stay one; should the window open it, writers let it go on.
    const QString fifo = top + "/fifo";
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    std::unique_ptr<FifoRescue> rescue(new FifoRescue(fifo));
    if (kind == "link to fifo")
        QVERIFY(QFile::link(fifo, store));
    const struct stat storeBefore = statOf(store);
    const QStringList entriesBefore = entriesOf(home + "/Kavu");

    StderrCapture capture(top + "/stderr");
    QVariantMap shown;
    {
        MainWindow window;
        shown = shownValues(window);
        if (kind == "late link")
            QVERIFY(QFile::link(fifo, store));
        // Changed by the user, so a save would have something to write.
        window.ui->forceCheckBox->setChecked(false);
        window.ui->mediaLineEdit->setText("/mnt/typed");
    }
    const QByteArray said = capture.taken();
    rescue.reset();

    const QVariantMap defaults = firstStartValues(QDir::currentPath());
    for (const QString &key : defaults.keys())
        QVERIFY2(shown.value(key) == defaults.value(key), qPrintable(key));

    // Nothing was written: not through the link, not into the FIFO, not beside them.
    if (kind != "late link") {
        const struct stat storeAfter = statOf(store);
        QCOMPARE(storeAfter.st_mode, storeBefore.st_mode);
        QCOMPARE(storeAfter.st_ino, storeBefore.st_ino);
        QCOMPARE(entriesOf(home + "/Kavu"), entriesBefore);
    }
    QVERIFY(QFileInfo(store).isSymLink());
    QVERIFY(S_ISFIFO(statOf(fifo).st_mode));

    // Said once, naming what was refused.
    const QByteArray line = QCoreApplication::applicationName().toLocal8Bit() + ": saved settings not used: '"
        + QFile::encodeName(
            QDir::cleanPath(top + "/" + culprit.replace("@APP@", QCoreApplication::applicationName())))
        + "'";
    QVERIFY2(said.count(line) == 1, said.constData());
    QCOMPARE(said.count("saved settings not used"), 1);
}

void TestSettings::systemWideFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("needsRoot");
    // Shown values that differ from a first start.
    QTest::addColumn<QVariantMap>("changed");
    // The system-wide files named on standard error, under the temporary directory;
    // @APP@ is the application.
    QTest::addColumn<QStringList>("refused");

    // The same three values that savedByOthers holds, as a window shows them.
    const QVariantMap planted {
        { "force", false },
        { "mediaMountPoint", "/mnt/planted" },
        { "ignoreList", QStringList { "/.*" } },
    };
    const QString appFile = "/Kavu/@APP@.conf";
    // The directory's owner decides for both files looked up in it, so the organisation's file is
    // named although this row never creates it.
    QTest::newRow("another user's directory") << "foreign directory" << true << QVariantMap()
                                              << QStringList { "xdg-a" + appFile, "xdg-a/Kavu.conf" };
    // Here the directory is this user's, so only the one file is refused.
    QTest::newRow("another user's file")
        << "foreign file" << true << QVariantMap() << QStringList { "xdg-a" + appFile };
    QTest::newRow("FIFO at the application's file")
        << "fifo" << false << QVariantMap() << QStringList { "xdg-a" + appFile };
    QTest::newRow("FIFO at the organisation's file")
        << "org fifo" << false << QVariantMap() << QStringList { "xdg-a/Kavu.conf" };
    // This process's own files: system-wide defaults keep working.
    QTest::newRow("a file of this user") << "own" << false << planted << QStringList();
    // A refused directory must not end the search: the next one in the list is still read.
    QTest::newRow("this user's directory after another user's")
        << "foreign then own" << true << planted << QStringList { "xdg-f" + appFile, "xdg-f/Kavu.conf" };
    // As Qt's store reads them: the user's two files, then the application's file of
    // every directory in turn, then the organisation's file of every directory.
    QTest::newRow("the order of the files")
        << "order" << false
        << QVariantMap { { "mediaMountPoint", "/mnt/user" }, { "htmlReportFile", "/srv/user-org.html" },
               { "txtReportFile", "/srv/a.txt" }, { "mountMedia", true }, { "force", false },
               { "scroll", false } }
        << QStringList();
}

void TestSettings::systemWideFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, needsRoot);
    QFETCH(QVariantMap, changed);
    QFETCH(QStringList, refused);
    if (needsRoot && geteuid() != 0)
        QSKIP("only root can give files to another user, and only root refuses them");

    const QString top = configDir->path();
    const QString app = QCoreApplication::applicationName();
    const QString systemA = top + "/xdg-a";
    const QString appFile = "/Kavu/" + app + ".conf";
    QVERIFY(QDir().mkpath(systemA + "/Kavu"));
    // A colon-separated list in which earlier directories take precedence.
    QString dirs = systemA;
    QString fifo;
    std::unique_ptr<FifoRescue> rescue;
    if (kind == "fifo" || kind == "org fifo") {
        fifo = systemA + (kind == "fifo" ? appFile : "/Kavu.conf");
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        rescue.reset(new FifoRescue(fifo));
    } else if (kind == "order") {
        // The first file that holds a key wins. The text report comes from A's application file,
        // not B's; the HTML one from the user's organisation file, not A. mountMedia is true
        // because B's application file comes before A's organisation file; force is false because
        // A's organisation file comes before B's. Only B's organisation file sets scroll.
        const QString systemB = top + "/xdg-b";
        QVERIFY(QDir().mkpath(systemB + "/Kavu"));
        writeStore("[MainWindow]\nmediaMountPoint=/mnt/user\n");
        QVERIFY(writeFile(top + "/Kavu.conf", "[MainWindow]\nhtmlReportFile=/srv/user-org.html\n"));
        QVERIFY(writeFile(systemA + appFile,
            "[MainWindow]\ntxtReportFile=/srv/a.txt\nhtmlReportFile=/srv/a.html\nmediaMountPoint=/mnt/a\n"));
        QVERIFY(writeFile(systemB + appFile, "[MainWindow]\ntxtReportFile=/srv/b.txt\nmountMedia=true\n"));
        QVERIFY(writeFile(systemA + "/Kavu.conf", "[MainWindow]\nmountMedia=false\nforce=false\n"));
        QVERIFY(writeFile(systemB + "/Kavu.conf", "[MainWindow]\nforce=true\nscroll=false\n"));
        dirs += ":" + systemB;
    } else {
        // The own and the foreign rows get the same content, so the result depends on who owns it.
        QVERIFY(writeFile(systemA + appFile, savedByOthers));
    }
    if (kind == "foreign directory")
        QCOMPARE(chown(QFile::encodeName(systemA).constData(), otherUser, otherUser), 0);
    if (kind == "foreign file")
        QCOMPARE(chown(QFile::encodeName(systemA + appFile).constData(), otherUser, otherUser), 0);
    if (kind == "foreign then own") {
        // Read first if it were read at all.
        const QString foreign = top + "/xdg-f";
        QVERIFY(QDir().mkpath(foreign + "/Kavu"));
        QVERIFY(writeFile(foreign + appFile, "[MainWindow]\nmediaMountPoint=/mnt/foreign\nforce=true\n"));
        QCOMPARE(chown(QFile::encodeName(foreign).constData(), otherUser, otherUser), 0);
        // Put in front, so its force=true and its own mount point would win over the second
        // directory's values if it were read.
        dirs = foreign + ":" + dirs;
    }
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dirs));
    // A FIFO is not read here, as opening it would block the test itself.
    const QByteArray systemFileBefore = fifo.isEmpty() ? readFile(systemA + appFile) : QByteArray();

    StderrCapture capture(top + "/stderr");
    QVariantMap shown;
    {
        MainWindow window;
        shown = shownValues(window);
    }
    const QByteArray said = capture.taken();
    rescue.reset();

    QVariantMap expected = firstStartValues(QDir::currentPath());
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        expected.insert(it.key(), it.value());
    for (const QString &key : expected.keys())
        QVERIFY2(
            shown.value(key) == expected.value(key), qPrintable(key + ": " + shown.value(key).toString()));

    // The user's own store holds what was shown, and no system-wide file changed.
    QSettings stored(storePath(), QSettings::IniFormat);
    stored.beginGroup("MainWindow");
    // Values taken from system-wide files end up in the user's own store. The bool below is
    // converted first, because the file holds it as text.
    QCOMPARE(stored.value("mediaMountPoint"), expected.value("mediaMountPoint"));
    QCOMPARE(stored.value("force").toBool(), expected.value("force").toBool());
    if (fifo.isEmpty())
        QCOMPARE(readFile(systemA + appFile), systemFileBefore);
    else
        QVERIFY(S_ISFIFO(statOf(fifo).st_mode));

    // Each refused file named once, nothing else said.
    for (QString file : refused) {
        // The loop works on a copy of the name, so filling in the placeholder leaves the row's
        // data alone. The line stops before the reason for the refusal, which is not compared.
        const QByteArray line = app.toLocal8Bit() + ": system-wide settings file '"
            + QFile::encodeName(top + "/" + file.replace("@APP@", app)) + "' not used: ";
        QVERIFY2(said.count(line) == 1, said.constData());
    }
    // Each message contains "settings file" once, so an equal count means that no further file was
    // refused.
    QVERIFY2(said.count("settings file") == refused.size(), said.constData());
    // Refusing a system-wide file must not switch off the user's own store, which has a message of
    // its own.
    QVERIFY2(!said.contains("saved settings"), said.constData());
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
