// The main window as it is built and as a user drives it: its tree, texts,
// initial states, menus, icons, the desktop help menu and its connections.

#include "app/elidinglabel.h"
#include "app/mainwindow.h"
#include "support/dialoganswerer.h"
#include "support/showntext.h"
#include "ui_mainwindow.h"

#include <kavuhelpmenu.h>
#include <kavuintegration.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <iterator>
#include <memory>

namespace
{

// Points at the temporary directory that main owns for the whole run, and desktopInitialisation
// reads it to build the settings path it expects. main fills it in before the QApplication exists
// and before qExec starts the tests, so it is set by the time a test slot runs. This pointer owns
// nothing and must not be deleted.
QTemporaryDir *configDir = nullptr;

// installTestIconTheme writes one image for each of these names. Inside TestMainWindow the same
// name means the test slot themeIcons, which hides this list, so that test spells the names out
// again. A name added to the window's icons needs an entry in both places.
const QStringList themeIcons { "application-exit", "system-run", "list-add", "list-remove" };

// A small icon theme of our own, so that the theme icons resolve the same way
// on any machine.
void installTestIconTheme(const QString &root)
{
    // The part below the theme's own directory must match the Directories entry and the section
    // name in the index written below, otherwise the loader looks for the images elsewhere.
    // Creating this path also creates the kavutest directory that the index file goes into.
    const QString dir = root + QStringLiteral("/kavutest/16x16/actions");
    QDir().mkpath(dir);
    QFile index(root + QStringLiteral("/kavutest/index.theme"));
    index.open(QIODevice::WriteOnly);
    index.write("[Icon Theme]\nName=kavutest\nDirectories=16x16/actions\n\n"
                "[16x16/actions]\nSize=16\nType=Fixed\n");
    // Closing writes the buffered text out, so the index is complete on disk when the theme is
    // chosen at the end of this function.
    index.close();
    for (const QString &name : themeIcons) {
        // A QImage made from a size and a format starts with undefined pixels, which is why it is
        // filled before it is saved.
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::darkGreen);
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // This replaces the search path list instead of adding to it, so a desktop theme installed on
    // the machine cannot supply one of the icons. The theme name is resolved below these paths,
    // which gives root/kavutest/index.theme.
    QIcon::setThemeSearchPaths({ root });
    QIcon::setThemeName(QStringLiteral("kavutest"));
}

// Shows the context of every translated text: "[context]source".
class ContextTranslator : public QTranslator
{
public:
    // A text "E&xit" looked up in context MainWindowClass comes back as "[MainWindowClass]E&xit",
    // so a test sees both that a text went through translation and under which context. The
    // disambiguation and the plural number are ignored. Both places are filled in one pass, so a
    // %1 inside the source text stays as written.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        return QStringLiteral("[%1]%2").arg(QLatin1String(context), QString::fromUtf8(sourceText));
    }
    // A QTranslator without a loaded catalogue counts as empty. This one makes its texts in code,
    // so it has to state that it has some.
    bool isEmpty() const override { return false; }
};

// The window's slots are protected; a derived class may name them.
struct WindowSlots : MainWindow {
    using Slot = void (MainWindow::*)();
    // Naming the slot through WindowSlots passes the protected access check, while the pointer
    // still has the type of MainWindow, the class that declares the slot. It can therefore be
    // handed to QObject::disconnect with an ordinary MainWindow, and no WindowSlots object has to
    // exist.
    static Slot start() { return &WindowSlots::on_startToolButton_clicked; }
    static Slot addForce() { return &WindowSlots::on_add2ForceToolButton_clicked; }
    static Slot delForce() { return &WindowSlots::on_delFromForceToolButton_clicked; }
    static Slot addIgnore() { return &WindowSlots::on_add2IgnoreToolButton_clicked; }
    static Slot delIgnore() { return &WindowSlots::on_delFromIgnoreToolButton_clicked; }
    static Slot timerTick() { return &WindowSlots::ticTac; }
};

template <typename T = QObject> T *child(QObject *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

// Text of a property, or of a tab for the two tab pages.
QString shownText(MainWindow &window, const QString &name, const char *property)
{
    // The window itself has to be handled first, because findChild searches the descendants and
    // not the object it is called on. The property argument is not looked at in this case.
    if (name == QLatin1String("MainWindowClass"))
        return window.windowTitle();
    QObject *object = window.findChild<QObject *>(name);
    // A missing object comes back as a readable text, so the comparison in the test fails and
    // shows the name instead of dereferencing a null pointer.
    if (!object)
        return QStringLiteral("<missing %1>").arg(name);
    // The caption of a tab is held by the QTabWidget and not by the page, so "tab" is a made-up
    // property name that leads here. qstrcmp returns 0 for equal strings, hence the negation.
    if (auto *page = qobject_cast<QWidget *>(object); page && !qstrcmp(property, "tab")) {
        QTabWidget *tabs = window.ui->tabWidget;
        return tabs->tabText(tabs->indexOf(page));
    }
    // An unknown property name gives an invalid QVariant and so an empty string. A misspelt
    // property in the texts_data table therefore shows up as an empty actual text.
    return object->property(property).toString();
}

} // namespace

// QTest::qExec runs the private slots in the order in which they are declared. init and the slots
// ending in _data are not tests themselves: init runs before each test function and again before
// each data row, and a _data slot supplies the rows for the test that shares its name.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void desktopInitialisation();
    void objectNamesAndClasses_data();
    void objectNamesAndClasses();
    void layoutsHoldTheTreeInOrder();
    void gridCells();
    void widgetSettings();
    void texts_data();
    void texts();
    void startUpState();
    void statusBarLabels();
    void statusTextShowsAsTextOnOneLine_data();
    void statusTextShowsAsTextOnOneLine();
    void menus();
    void noShortcutsNoTips();
    void themeIcons();
    void helpMenu();
    void reportCheckBoxesSwitchTheirFields_data();
    void reportCheckBoxesSwitchTheirFields();
    void actionsShareTheSlotsOfTheirButtons();
    void deleteActionsDoWhatTheirButtonsDo();
    void addActionsDoWhatTheirButtonsDo();
    void exitClosesTheWindowAndEndsTheLoop();
};

// QSettings() resolves to the same file the windows use, by organisation and application name. A
// window writes that file when it is destroyed, so without this step the fields, lists and size of
// one test's window could turn up in the next. Removing a file that does not exist just returns
// false, which is ignored.
void TestMainWindow::init()
{
    // Every window starts from no saved settings.
    QFile::remove(QSettings().fileName());
}

void TestMainWindow::desktopInitialisation()
{
    // The version and the description below are the two arguments main passes to kavuInit, and
    // helpMenu looks for the same two texts in the About box. All three places have to change
    // together.
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.3.3"));
    // main does not set the organisation name itself, so this shows that it is in place after
    // kavuInit. QSettings uses it as the directory of the store.
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Kavu"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("tst_mainwindow"));
    QCOMPARE(kavuDescription(), QStringLiteral("System integrity check for Kavu desktop"));
    // The program's store is therefore <config>/Kavu/<executable>.conf.
    QCOMPARE(QSettings().fileName(), configDir->path() + QStringLiteral("/Kavu/tst_mainwindow.conf"));
}

// The object name is passed as the tag of the row and not as a column, so a failure names the
// object at once. The test reads it back with currentDataTag.
void TestMainWindow::objectNamesAndClasses_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");

    // The columns are object name, class and parent. A widget placed in a nested layout has the
    // enclosing widget as its parent, not the layout: label sits in horizontalLayout_3 but belongs
    // to parmsTab. A nested layout does have the outer layout as its parent. The two tab pages
    // belong to the stacked widget that QTabWidget creates inside itself, under the name
    // qt_tabwidget_stackedwidget.
    const char *const rows[][3] = {
        { "startCheckAction", "QAction", "MainWindowClass" },
        { "exitAction", "QAction", "MainWindowClass" },
        { "actionAdd_to_force", "QAction", "MainWindowClass" },
        { "actionDel_from_force", "QAction", "MainWindowClass" },
        { "actionAdd_to_ignore", "QAction", "MainWindowClass" },
        { "actionDel_from_ignore", "QAction", "MainWindowClass" },
        { "centralWidget", "QWidget", "MainWindowClass" },
        { "verticalLayout", "QVBoxLayout", "centralWidget" },
        { "tabWidget", "QTabWidget", "centralWidget" },
        { "parmsTab", "QWidget", "qt_tabwidget_stackedwidget" },
        { "verticalLayout_5", "QVBoxLayout", "parmsTab" },
        { "horizontalLayout_3", "QHBoxLayout", "verticalLayout_5" },
        { "label", "QLabel", "parmsTab" },
        { "mediaLineEdit", "QLineEdit", "parmsTab" },
        { "mediaBrowseToolButton", "QToolButton", "parmsTab" },
        { "mountCheckBox", "QCheckBox", "parmsTab" },
        { "groupBox_2", "QGroupBox", "parmsTab" },
        { "verticalLayout_6", "QVBoxLayout", "groupBox_2" },
        { "splitter", "QSplitter", "groupBox_2" },
        { "layoutWidget_1", "QWidget", "splitter" },
        { "verticalLayout_3", "QVBoxLayout", "layoutWidget_1" },
        { "label_2", "QLabel", "layoutWidget_1" },
        { "forceListWidget", "QListWidget", "layoutWidget_1" },
        { "horizontalLayout_4", "QHBoxLayout", "verticalLayout_3" },
        { "add2ForceToolButton", "QToolButton", "layoutWidget_1" },
        { "delFromForceToolButton", "QToolButton", "layoutWidget_1" },
        { "layoutWidget_2", "QWidget", "splitter" },
        { "verticalLayout_4", "QVBoxLayout", "layoutWidget_2" },
        { "label_3", "QLabel", "layoutWidget_2" },
        { "ignoreListWidget", "QListWidget", "layoutWidget_2" },
        { "horizontalLayout_5", "QHBoxLayout", "verticalLayout_4" },
        { "add2IgnoreToolButton", "QToolButton", "layoutWidget_2" },
        { "delFromIgnoreToolButton", "QToolButton", "layoutWidget_2" },
        { "groupBox", "QGroupBox", "parmsTab" },
        { "gridLayout", "QGridLayout", "groupBox" },
        { "txtPathLineEdit", "QLineEdit", "groupBox" },
        { "txtBrowseToolButton", "QToolButton", "groupBox" },
        { "txtCheckBox", "QCheckBox", "groupBox" },
        { "htmlPathLineEdit", "QLineEdit", "groupBox" },
        { "htmlBrowseToolButton", "QToolButton", "groupBox" },
        { "htmlCheckBox", "QCheckBox", "groupBox" },
        { "xmlCheckBox", "QCheckBox", "groupBox" },
        { "xmlPathLineEdit", "QLineEdit", "groupBox" },
        { "xmlBrowseToolButton", "QToolButton", "groupBox" },
        { "horizontalLayout_2", "QHBoxLayout", "verticalLayout_5" },
        { "forceCheckBox", "QCheckBox", "parmsTab" },
        { "startToolButton", "QToolButton", "parmsTab" },
        { "checkTab", "QWidget", "qt_tabwidget_stackedwidget" },
        { "verticalLayout_8", "QVBoxLayout", "checkTab" },
        { "tableView", "QTableView", "checkTab" },
        { "horizontalLayout", "QHBoxLayout", "verticalLayout_8" },
        { "verticalLayout_2", "QVBoxLayout", "horizontalLayout" },
        { "sizeProgressBar", "QProgressBar", "checkTab" },
        { "countProgressBar", "QProgressBar", "checkTab" },
        { "verticalLayout_7", "QVBoxLayout", "horizontalLayout" },
        { "scrollCheckBox", "QCheckBox", "checkTab" },
        { "abortButtonBox", "QDialogButtonBox", "checkTab" },
        { "menuBar", "QMenuBar", "MainWindowClass" },
        { "menu", "QMenu", "menuBar" },
        { "menuFilters", "QMenu", "menuBar" },
        { "statusBar", "QStatusBar", "MainWindowClass" },
    };
    for (const auto &row : rows)
        QTest::newRow(row[0]) << QString::fromLatin1(row[1]) << QString::fromLatin1(row[2]);
}

void TestMainWindow::objectNamesAndClasses()
{
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    // A new window is built for every row, so a row does not depend on what another one did.
    MainWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("MainWindowClass"));

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    const QList<QObject *> found = window.findChildren<QObject *>(name);
    // The search is recursive, so a size of 1 rules out both a missing object and a second object
    // with the same name anywhere in the window.
    QCOMPARE(found.size(), 1);
    // className gives the exact class of the object. A promoted widget of a derived class with its
    // own meta-object would fail here, although qobject_cast to the base class would accept it.
    QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);
    QVERIFY(found.first()->parent());
    QCOMPARE(found.first()->parent()->objectName(), parentName);
}

namespace
{
// The items of a layout, by object name; "spacer" for a spacer.
QStringList itemNames(QLayout *layout)
{
    QStringList names;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // A layout item is a widget, a nested layout or a spacer, and the accessors for the other
        // two kinds return null. A spacer is called "spacer" when it is 40 by 20, expanding
        // horizontally and minimum vertically. Other values give "other spacer", so a changed
        // spacer breaks the comparison of names instead of passing unnoticed.
        if (item->widget())
            names << item->widget()->objectName();
        else if (item->layout())
            names << item->layout()->objectName();
        else if (QSpacerItem *spacer = item->spacerItem())
            names << (spacer->sizeHint() == QSize(40, 20)
                        && spacer->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding
                        && spacer->sizePolicy().verticalPolicy() == QSizePolicy::Minimum
                    ? QStringLiteral("spacer")
                    : QStringLiteral("other spacer"));
    }
    return names;
}
} // namespace

// Compares the items of the box layouts in order, then spacing and margins, then the splitter, the
// tabs and the main window's own parts. The grid layout is checked apart, since its items are
// described by cells, which gridCells does.
void TestMainWindow::layoutsHoldTheTreeInOrder()
{
    MainWindow window;
    Ui::MainWindowClass *ui = window.ui;

    // Layout, the widget it is set on (none when nested), its items.
    const struct {
        QLayout *layout;
        QWidget *owner;
        QStringList items;
    } layouts[] = {
        { ui->verticalLayout, ui->centralWidget, { "tabWidget" } },
        { ui->verticalLayout_5, ui->parmsTab,
            { "horizontalLayout_3", "groupBox_2", "groupBox", "horizontalLayout_2" } },
        { ui->horizontalLayout_3, nullptr,
            { "label", "mediaLineEdit", "mediaBrowseToolButton", "mountCheckBox" } },
        { ui->verticalLayout_6, ui->groupBox_2, { "splitter" } },
        { ui->verticalLayout_3, ui->layoutWidget_1, { "label_2", "forceListWidget", "horizontalLayout_4" } },
        { ui->horizontalLayout_4, nullptr, { "spacer", "add2ForceToolButton", "delFromForceToolButton" } },
        { ui->verticalLayout_4, ui->layoutWidget_2, { "label_3", "ignoreListWidget", "horizontalLayout_5" } },
        { ui->horizontalLayout_5, nullptr, { "spacer", "add2IgnoreToolButton", "delFromIgnoreToolButton" } },
        { ui->horizontalLayout_2, nullptr, { "forceCheckBox", "startToolButton" } },
        { ui->verticalLayout_8, ui->checkTab, { "tableView", "horizontalLayout" } },
        { ui->horizontalLayout, nullptr, { "verticalLayout_2", "verticalLayout_7" } },
        { ui->verticalLayout_2, nullptr, { "sizeProgressBar", "countProgressBar" } },
        { ui->verticalLayout_7, nullptr, { "scrollCheckBox", "abortButtonBox" } },
    };
    // The expected margins of a layout that is set directly on a widget. The two panes of the
    // splitter are the exception handled in the loop.
    const QMargins widgetMargins(11, 11, 11, 11);
    for (const auto &entry : layouts) {
        const QString name = entry.layout->objectName();
        QCOMPARE(itemNames(entry.layout), entry.items);
        // The name is passed along because the loop covers many layouts and the failing expression
        // alone would not tell which one it was.
        QVERIFY2(entry.layout->spacing() == 6, qPrintable(name));
        if (entry.owner) {
            QCOMPARE(entry.owner->layout(), entry.layout);
            // The layouts of the two splitter panes have no margins, since the group box around
            // the splitter already supplies them. So verticalLayout_3 is expected to have 0 on
            // each side and verticalLayout_5 to have 11.
            const bool paneLayout
                = entry.layout == ui->verticalLayout_3 || entry.layout == ui->verticalLayout_4;
            QVERIFY2(entry.layout->contentsMargins() == (paneLayout ? QMargins() : widgetMargins),
                qPrintable(name));
        } else {
            // A nested layout adds no margin of its own inside its outer layout. QMargins() is
            // zero on all four sides.
            QVERIFY2(entry.layout->contentsMargins() == QMargins(), qPrintable(name));
        }
    }
    // QGridLayout::spacing returns a value only when the horizontal and vertical spacing are equal
    // and -1 otherwise, so this one comparison covers both directions.
    QCOMPARE(ui->gridLayout->spacing(), 6);
    QCOMPARE(ui->gridLayout->contentsMargins(), widgetMargins);
    QCOMPARE(ui->groupBox->layout(), ui->gridLayout);

    QCOMPARE(ui->splitter->count(), 2);
    // The order of the panes is the order on screen: force on the left, ignore on the right.
    QCOMPARE(ui->splitter->widget(0), ui->layoutWidget_1);
    QCOMPARE(ui->splitter->widget(1), ui->layoutWidget_2);
    QCOMPARE(ui->splitter->orientation(), Qt::Horizontal);

    QCOMPARE(ui->tabWidget->count(), 2);
    // startUpState relies on these positions when it asks for tab 0 and tab 1 by number.
    QCOMPARE(ui->tabWidget->widget(0), ui->parmsTab);
    QCOMPARE(ui->tabWidget->widget(1), ui->checkTab);
    QCOMPARE(window.centralWidget(), ui->centralWidget);
    QCOMPARE(window.menuBar(), ui->menuBar);
    QCOMPARE(window.statusBar(), ui->statusBar);
    QCOMPARE(ui->label->buddy(), ui->mediaLineEdit);
}

void TestMainWindow::gridCells()
{
    MainWindow window;
    const struct {
        const char *name;
        // The spans centre a path field on its check box where the two do not start in the same
        // row. htmlPathLineEdit starts in row 2 and spans 3 rows, so it covers rows 2 to 4 around
        // htmlCheckBox in row 3.
        int row, column, rowSpan, columnSpan;
    } cells[] = {
        { "txtPathLineEdit", 0, 1, 2, 1 },
        { "txtBrowseToolButton", 0, 2, 2, 1 },
        { "txtCheckBox", 1, 0, 1, 1 },
        { "htmlPathLineEdit", 2, 1, 3, 1 },
        { "htmlBrowseToolButton", 2, 2, 3, 1 },
        { "htmlCheckBox", 3, 0, 1, 1 },
        { "xmlCheckBox", 4, 0, 2, 1 },
        { "xmlPathLineEdit", 5, 1, 1, 1 },
        { "xmlBrowseToolButton", 5, 2, 1, 1 },
    };
    QGridLayout *grid = window.ui->gridLayout;
    // The loop below uses the same index for the grid and for this table, so the counts have to
    // agree before it starts, or it could read past the end of cells. The cast is there because
    // QCOMPARE wants both sides to have the same type and count() is an int.
    QCOMPARE(grid->count(), int(std::size(cells)));
    for (int i = 0; i < grid->count(); ++i) {
        int row, column, rowSpan, columnSpan;
        // Items are numbered in the order in which they were added to the grid, so the table has
        // to keep that order as well and not merely list the right cells.
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(grid->itemAt(i)->widget()->objectName(), QLatin1String(cells[i].name));
        // Putting the four numbers into a vector compares position and span in a single check.
        QCOMPARE(QVector<int>({ row, column, rowSpan, columnSpan }),
            QVector<int>({ cells[i].row, cells[i].column, cells[i].rowSpan, cells[i].columnSpan }));
    }
}

// Covers size policies, the table with its models, the progress bars and the button box, and at
// the end the bare form without the MainWindow class around it.
void TestMainWindow::widgetSettings()
{
    MainWindow window;
    Ui::MainWindowClass *ui = window.ui;
    using P = QSizePolicy;

    const struct {
        QWidget *widget;
        P::Policy horizontal, vertical;
    } policies[] = {
        { ui->label, P::Fixed, P::Fixed },
        { ui->mediaLineEdit, P::MinimumExpanding, P::Fixed },
        { ui->mediaBrowseToolButton, P::Fixed, P::Fixed },
        { ui->mountCheckBox, P::Fixed, P::Fixed },
        { ui->groupBox_2, P::Preferred, P::Expanding },
        { ui->groupBox, P::Preferred, P::Fixed },
        { ui->txtCheckBox, P::Maximum, P::Fixed },
        { ui->txtPathLineEdit, P::MinimumExpanding, P::Fixed },
        { ui->txtBrowseToolButton, P::Fixed, P::Fixed },
        { ui->htmlBrowseToolButton, P::Fixed, P::Fixed },
        { ui->xmlBrowseToolButton, P::Fixed, P::Fixed },
        { ui->startToolButton, P::Fixed, P::Fixed },
        { ui->abortButtonBox, P::Maximum, P::Fixed },
        // Class defaults kept.
        { ui->htmlPathLineEdit, P::Expanding, P::Fixed },
        { ui->htmlCheckBox, P::Minimum, P::Fixed },
        { ui->forceCheckBox, P::Minimum, P::Fixed },
    };
    // Both directions are tested in one condition, and the object name in the message tells which
    // entry of the table failed.
    for (const auto &entry : policies) {
        const QSizePolicy policy = entry.widget->sizePolicy();
        QVERIFY2(policy.horizontalPolicy() == entry.horizontal && policy.verticalPolicy() == entry.vertical,
            qPrintable(entry.widget->objectName()));
    }

    // Right-to-left puts the indicator on the right of the caption, next to the path field in the
    // following grid column.
    for (QCheckBox *box : { ui->txtCheckBox, ui->htmlCheckBox, ui->xmlCheckBox })
        QCOMPARE(box->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(ui->mountCheckBox->layoutDirection(), Qt::LeftToRight);
    QVERIFY(!ui->mountCheckBox->isChecked());
    QCOMPARE(ui->startToolButton->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    // The data goes from tableModel through sortModel to the view. A row number taken from the
    // view is therefore a row of the proxy and has to be mapped before it is used on tableModel.
    QCOMPARE(ui->tableView->model(), &window.sortModel);
    QCOMPARE(window.sortModel.sourceModel(), &window.tableModel);
    // tableModel is a member of the window and also has it as its QObject parent. Members are
    // destroyed before the QObject base class deletes its children, and a dying child takes itself
    // off the parent's list, so it is not deleted twice.
    QCOMPARE(window.tableModel.parent(), &window);
    QCOMPARE(window.sortModel.parent(), nullptr);
    QCOMPARE(window.timer.parent(), nullptr);
    QCOMPARE(ui->tableView->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(ui->tableView->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(ui->tableView->selectionBehavior(), QAbstractItemView::SelectRows);
    // Enabling sorting on a QTableView sorts at once by the header's current section. The next
    // check therefore matters: the proxy has to be back at column -1, meaning unsorted, although a
    // click on a header can sort it.
    QVERIFY(ui->tableView->isSortingEnabled());
    QCOMPARE(window.sortModel.sortColumn(), -1); // rows start in list order

    for (QProgressBar *bar : { ui->sizeProgressBar, ui->countProgressBar }) {
        QCOMPARE(bar->minimum(), 0);
        // With a range of 0 to 1000 one step is a tenth of a percent. A value of 250 makes %p in
        // the format texts show 25.
        QCOMPARE(bar->maximum(), 1000);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(bar->alignment(), Qt::AlignCenter);
    }
    QCOMPARE(ui->abortButtonBox->standardButtons(), QDialogButtonBox::Abort);

    // A window that has a name already keeps it.
    QMainWindow named;
    named.setObjectName(QStringLiteral("kept"));
    // Setting up the form on a plain QMainWindow leaves out the MainWindow constructor, so what is
    // checked here comes from the form alone and not from the settings.
    Ui::MainWindowClass form;
    form.setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("kept"));
    // The form leaves the fields empty; the saved settings fill them.
    for (QLineEdit *edit :
        { form.mediaLineEdit, form.txtPathLineEdit, form.htmlPathLineEdit, form.xmlPathLineEdit })
        QVERIFY(edit->text().isEmpty());
}

void TestMainWindow::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("text");
    // This column tells the test whether to install the translator. It is not the translated field
    // of the table below, which says whether the text is expected to change.
    QTest::addColumn<bool>("translated");

    const struct {
        const char *name, *property, *text;
        bool translated;
    } rows[] = {
        { "MainWindowClass", "windowTitle", "Integrity check", true },
        { "startCheckAction", "text", "Start verification", true },
        { "exitAction", "text", "E&xit", true },
        { "actionAdd_to_force", "text", "Add to force...", true },
        { "actionDel_from_force", "text", "Del from force", true },
        { "actionAdd_to_ignore", "text", "Add to ignore...", true },
        { "actionDel_from_ignore", "text", "Del from ignore", true },
        { "parmsTab", "tab", "Integrity verification setting", true },
        { "checkTab", "tab", "State", true },
        { "label", "text", "Media mount point", true },
        { "mediaBrowseToolButton", "text", "...", false },
        { "mountCheckBox", "text", "mount", true },
        { "groupBox_2", "title", "Filters", true },
        { "label_2", "text", "Force", true },
        { "add2ForceToolButton", "text", "+", true },
        { "delFromForceToolButton", "text", "-", true },
        { "label_3", "text", "Ignore", true },
        { "add2IgnoreToolButton", "text", "+", true },
        { "delFromIgnoreToolButton", "text", "-", true },
        { "groupBox", "title", "Reports", true },
        { "txtCheckBox", "text", "txt", false },
        { "txtBrowseToolButton", "text", "...", false },
        { "htmlCheckBox", "text", "HTML", false },
        { "htmlBrowseToolButton", "text", "...", false },
        { "xmlCheckBox", "text", "XML", false },
        { "xmlBrowseToolButton", "text", "...", false },
        { "forceCheckBox", "text", "Force mode", true },
        { "startToolButton", "text", "Start verification", true },
        { "sizeProgressBar", "format", "%p% of total size verified", true },
        { "countProgressBar", "format", "%p% of total amount verified", true },
        { "scrollCheckBox", "text", "Scroll", true },
        { "menu", "title", "&File", true },
        { "menuFilters", "title", "Fil&ters", true },
    };
    for (const auto &row : rows) {
        // Each entry of the table gives two rows, one with the translator and one without. A text
        // that is not translatable must come out the same in both.
        for (bool withTranslator : { false, true }) {
            const QString text = QString::fromUtf8(row.text);
            // The expected text gets the context mark only when both flags are true. "exitAction
            // translated" expects "[MainWindowClass]E&xit", while "mediaBrowseToolButton
            // translated" still expects "..." and thereby proves that this text bypasses
            // translation.
            QTest::addRow("%s %s", row.name, withTranslator ? "translated" : "as written")
                << row.name << QByteArray(row.property)
                << (withTranslator && row.translated ? QStringLiteral("[MainWindowClass]") + text : text)
                << withTranslator;
        }
    }
}

void TestMainWindow::texts()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QString, text);
    QFETCH(bool, translated);

    ContextTranslator translator;
    // The translator has to be in place before the window is built, because the texts compared
    // here are those the window takes up during construction.
    if (translated)
        QCoreApplication::installTranslator(&translator);
    MainWindow window;
    // Taken out before the comparison, since a failing QCOMPARE returns from the function at that
    // point. Removing a translator that was not installed just returns false, so the call needs no
    // condition.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(shownText(window, name, property.constData()), text);
}

void TestMainWindow::startUpState()
{
    MainWindow window;
    Ui::MainWindowClass *ui = window.ui;

    // This is the size of a window without saved settings, so it depends on init having removed
    // the store.
    QCOMPARE(window.size(), QSize(707, 786));
    QCOMPARE(ui->tabWidget->currentIndex(), 0);
    QVERIFY(ui->tabWidget->isTabEnabled(0));
    QVERIFY(!ui->tabWidget->isTabEnabled(1));
    QVERIFY(!window.timer.isActive());
    QCOMPARE(window.currentTask, nullptr);
    QVERIFY(window.startTime.isNull());
    QCOMPARE(window.tableModel.rowCount(), 0);
    // A plain QMainWindow serves as the reference, so the check does not depend on what flags Qt
    // gives a main window by default.
    QCOMPARE(window.windowFlags(), QMainWindow().windowFlags());

    // These are the controls that need something first: the delete controls a selected row, the
    // report fields a ticked check box. The other tests in this class show how they become
    // enabled.
    const QList<QObject *> disabled { ui->actionDel_from_force, ui->actionDel_from_ignore,
        ui->delFromForceToolButton, ui->delFromIgnoreToolButton, ui->txtPathLineEdit, ui->txtBrowseToolButton,
        ui->htmlPathLineEdit, ui->htmlBrowseToolButton, ui->xmlPathLineEdit, ui->xmlBrowseToolButton };
    const QList<QObject *> enabled { ui->startCheckAction, ui->exitAction, ui->actionAdd_to_force,
        ui->actionAdd_to_ignore, ui->add2ForceToolButton, ui->add2IgnoreToolButton, ui->startToolButton,
        ui->mediaLineEdit, ui->mediaBrowseToolButton, ui->mountCheckBox, ui->forceCheckBox, ui->txtCheckBox,
        ui->htmlCheckBox, ui->xmlCheckBox, ui->forceListWidget, ui->ignoreListWidget, ui->abortButtonBox,
        ui->scrollCheckBox };
    // The own state of each control; those on the State tab are unusable through
    // the disabled tab as well.
    const auto disabledItself = [](QObject *object) {
        // A QAction is not a widget and has no widget attributes, so its own enabled flag is asked
        // instead.
        if (auto *action = qobject_cast<QAction *>(object))
            return !action->isEnabled();
        // isEnabled() is also false when a parent is disabled, whereas WA_ForceDisabled is set
        // when setEnabled(false) was called on the widget itself. The cast holds because the two
        // lists contain actions and widgets and nothing else, and actions have returned above.
        return static_cast<QWidget *>(object)->testAttribute(Qt::WA_ForceDisabled);
    };
    for (QObject *object : disabled)
        QVERIFY2(disabledItself(object), qPrintable(object->objectName()));
    for (QObject *object : enabled)
        QVERIFY2(!disabledItself(object), qPrintable(object->objectName()));
    // The button box is in the list of controls that are not disabled themselves, yet it reports
    // disabled. The cause is its page: QTabWidget disables the page of a tab that is switched off,
    // and the children follow.
    QVERIFY(!ui->abortButtonBox->isEnabled());

    // Message boxes and dialogs share one caption.
    QCOMPARE(MainWindow::messageCaption(), QStringLiteral("Integrity verification"));
}

// Goes through the same checks without and with the translator. The texts carry the context
// MainWindow, unlike those of the form, which carry MainWindowClass.
void TestMainWindow::statusBarLabels()
{
    for (bool translated : { false, true }) {
        ContextTranslator translator;
        if (translated)
            QCoreApplication::installTranslator(&translator);
        MainWindow window;
        // The caption is fetched while the translator is still installed, because the function
        // looks its text up when it is called.
        const QString caption = MainWindow::messageCaption();
        QCoreApplication::removeTranslator(&translator);
        const QString mark = translated ? QStringLiteral("[MainWindow]") : QString();

        QCOMPARE(window.statusLabel->text(), mark + "No completed check");
        // The mark appears twice because the leading text and the word "unknown" are translated
        // separately. With the translator the label reads "[MainWindow]Time elipsated:
        // [MainWindow]unknown".
        QCOMPARE(window.elapsedLabel->text(), mark + "Time elipsated: " + mark + "unknown");
        QCOMPARE(window.leftLabel->text(), mark + "Time left: " + mark + "unknown");
        QCOMPARE(caption, mark + "Integrity verification");

        // Three labels, made in this order, shown left to right, nothing else.
        QStatusBar *bar = window.ui->statusBar;
        // Direct children are listed in the order in which they were created, so the comparison
        // with the three labels checks their number and their order together.
        const QList<QLabel *> labels = bar->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // between the macro's arguments.
        QCOMPARE(labels, (QList<QLabel *> { window.statusLabel, window.elapsedLabel, window.leftLabel }));
        window.show();
        // The positions compared below are meaningful once the status bar has been laid out, so
        // the window has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.statusLabel->isVisible() && window.leftLabel->isVisible());
        QVERIFY(window.statusLabel->x() < window.elapsedLabel->x());
        QVERIFY(window.elapsedLabel->x() < window.leftLabel->x());
        // A temporary message can hide the ordinary items of a status bar, so there must be none
        // while the labels are expected to be seen.
        QVERIFY(bar->currentMessage().isEmpty());
    }
}

namespace
{

// The text the tooltip shows now, or a null string when none is shown.
QString shownToolTip()
{
    if (!QToolTip::isVisible())
        return QString();
    // QToolTip offers no access to the label it shows. That label is a private class derived from
    // QLabel and a top-level widget with a fixed object name, so it is found by that name and can
    // be cast to QLabel.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
            return shownText(static_cast<QLabel *>(widget));
    }
    // A tooltip that is visible but cannot be found gives a text of its own, so it does not pass
    // for the null string that means no tooltip.
    return QStringLiteral("<no tooltip label>");
}

} // namespace

void TestMainWindow::statusTextShowsAsTextOnOneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line"); // as painted, when it fits
    QTest::addColumn<bool>("cut");
    // Short enough to fit beside the two time labels at the window's first size.
    const QString markup = QStringLiteral("/tmp/<h1>r</h1> a<b &amp;");
    // The tags and the &amp; would vanish or change if the label treated the text as rich text.
    // Here the painted line must equal the text character for character.
    QTest::newRow("markup") << markup << markup << false;
    QString reports = QStringLiteral("Check failed: cant write reports ");
    // Each path has 135 characters plus the file name, so the three add 145, 146 and 145. With the
    // 33 characters in front, the text is 469 characters long, far too much for a label in a
    // window that starts 707 pixels wide.
    for (const char *name : { "report.txt", "report.html", "report.xml" })
        reports
            += QStringLiteral("/tmp/%1/<b>%2</b>, ").arg(QString(120, QLatin1Char('d')), QLatin1String(name));
    // The line column stays empty because the place of the cut depends on the fonts of the
    // machine. The test checks a cut text by its properties instead.
    QTest::newRow("three long report paths") << reports << QString() << true;
    // The line break is painted as a space, while text() still has to return the original with the
    // break in it.
    QTest::newRow("line breaks") << QStringLiteral("/tmp/a\nb: Is a directory")
                                 << QStringLiteral("/tmp/a b: Is a directory") << false;
}

// The window keeps its width whatever the status text; the label shows the text
// as it is on one line, cut short with its whole text in the tooltip when it is
// too long. text() keeps the whole text.
void TestMainWindow::statusTextShowsAsTextOnOneLine()
{
    QFETCH(QString, text);
    QFETCH(QString, line);
    QFETCH(bool, cut);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize size = window.size();
    // The previous row ends by hiding its tooltip, and that can take a moment. Waiting here keeps
    // an old tooltip from being taken for the one this row asks for.
    QTRY_VERIFY(!QToolTip::isVisible());

    window.statusLabel->setText(text);
    // The label asks the status bar for a new layout, the status bar the window.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(window.size(), size);
    QCOMPARE(window.statusLabel->text(), text);
    QCOMPARE(shownText(window.statusLabel), text);
    // The window holds the label through a pointer to a base class, so the cast gives access to
    // displayedText and isElided and also confirms which class is in use.
    auto *label = dynamic_cast<ElidingLabel *>(window.statusLabel);
    QVERIFY(label);
    QVERIFY(label->geometry().right() < window.ui->statusBar->width());
    // A height below two lines of the font means that the text was not wrapped onto a second line.
    QVERIFY(label->height() < 2 * label->fontMetrics().height());
    const QString painted = label->displayedText();
    QVERIFY(label->fontMetrics().horizontalAdvance(painted) <= label->contentsRect().width());
    // The message gives the actual and the wanted width, which shows whether a failure comes from
    // wide fonts on the machine or from the eliding itself.
    QVERIFY2(label->isElided() == cut,
        qPrintable(
            QStringLiteral("%1 px wide, %2 px wanted").arg(label->width()).arg(label->sizeHint().width())));
    if (cut) {
        // U+2026 is the ellipsis. With it taken off, the rest must be the beginning of the full
        // text: from "Check failed: cant write…" remains "Check failed: cant write". This rules
        // out a cut in the middle or at the front.
        QVERIFY2(painted.endsWith(QChar(0x2026)) && text.startsWith(painted.chopped(1)), qPrintable(painted));
        // More than 20 characters have to remain, so a label squeezed down to little more than the
        // ellipsis does not pass.
        QVERIFY(painted.size() > 20);
    } else {
        QCOMPARE(painted, line);
    }

    const QPoint inside = label->rect().center();
    // The tooltip event is sent straight to the label, so the test does not depend on the mouse
    // position or on the hover delay. sendEvent returns after the event has been handled, which
    // lets the next line look at the result.
    QHelpEvent help(QEvent::ToolTip, inside, label->mapToGlobal(inside));
    QApplication::sendEvent(label, &help);
    // A label that shows its whole text must not open a tooltip, which shownToolTip reports as a
    // null string.
    QCOMPARE(shownToolTip(), cut ? text : QString());
    QToolTip::hideText();
}

// Checks the identity and order of the entries. Their captions are compared in texts, except for
// the help menu, which is not in that table.
void TestMainWindow::menus()
{
    MainWindow window;
    Ui::MainWindowClass *ui = window.ui;

    const QList<QAction *> bar = ui->menuBar->actions();
    QCOMPARE(bar.size(), 3);
    QCOMPARE(bar.at(0), ui->menu->menuAction());
    QCOMPARE(bar.at(1), ui->menuFilters->menuAction());
    // The third menu is not part of the generated form class, so it is reached through its
    // position in the menu bar. helpMenu finds it in the same way, and both depend on it coming
    // last.
    auto *help = qobject_cast<KavuHelpMenu *>(bar.at(2)->menu());
    QVERIFY(help);
    QCOMPARE(help->parent(), ui->menuBar);
    QCOMPARE(help->title(), QStringLiteral("&Help"));

    const QList<QAction *> file = ui->menu->actions();
    QCOMPARE(file.size(), 3);
    QCOMPARE(file.at(0), ui->startCheckAction);
    QVERIFY(file.at(1)->isSeparator());
    QCOMPARE(file.at(2), ui->exitAction);

    const QList<QAction *> filters = ui->menuFilters->actions();
    // Four actions and the separator between the force pair and the ignore pair.
    QCOMPARE(filters.size(), 5);
    QCOMPARE(filters.at(0), ui->actionAdd_to_force);
    QCOMPARE(filters.at(1), ui->actionDel_from_force);
    QVERIFY(filters.at(2)->isSeparator());
    QCOMPARE(filters.at(3), ui->actionAdd_to_ignore);
    QCOMPARE(filters.at(4), ui->actionDel_from_ignore);
}

void TestMainWindow::noShortcutsNoTips()
{
    MainWindow window;
    // An action's toolTip() falls back to its text when none was set, so it would not be empty
    // here. That is why shortcuts and status tips are checked for actions, and tooltips for
    // widgets only.
    for (QAction *action : window.findChildren<QAction *>()) {
        QVERIFY2(action->shortcuts().isEmpty(), qPrintable(action->text()));
        QVERIFY2(action->statusTip().isEmpty(), qPrintable(action->text()));
    }
    // The recursive search also returns the helper widgets that Qt creates inside the window, so a
    // tip on one of those fails too.
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        QVERIFY2(widget->toolTip().isEmpty(), qPrintable(widget->objectName()));
        QVERIFY2(widget->statusTip().isEmpty(), qPrintable(widget->objectName()));
    }
}

void TestMainWindow::themeIcons()
{
    MainWindow window;
    Ui::MainWindowClass *ui = window.ui;
    const QList<QPair<QString, QList<QObject *>>> icons {
        { "application-exit", { ui->exitAction } },
        { "system-run", { ui->startCheckAction, ui->startToolButton } },
        { "list-add",
            { ui->actionAdd_to_force, ui->actionAdd_to_ignore, ui->add2ForceToolButton,
                ui->add2IgnoreToolButton } },
        { "list-remove",
            { ui->actionDel_from_force, ui->actionDel_from_ignore, ui->delFromForceToolButton,
                ui->delFromIgnoreToolButton } },
    };
    int withIcon = 0;
    for (const auto &entry : icons) {
        for (QObject *object : entry.second) {
            // Actions and tool buttons have no common base class with an icon() method, but both
            // have a property of that name, so one loop can handle the two kinds.
            const QIcon icon = object->property("icon").value<QIcon>();
            // name() returns the theme name only for an icon that came from the theme. An icon
            // loaded from a file or a missing one would give an empty string and fail.
            QVERIFY2(icon.name() == entry.first, qPrintable(object->objectName()));
            ++withIcon;
        }
    }
    // 1 for exit, 2 for starting and 4 each for adding and removing make 11. The total guards
    // against an entry being dropped from the table by accident.
    QCOMPARE(withIcon, 11);
    for (QObject *object : QList<QObject *> { ui->mediaBrowseToolButton, ui->txtBrowseToolButton })
        QVERIFY(object->property("icon").value<QIcon>().isNull());

    // A name the theme lacks leaves an empty icon.
    QVERIFY(QIcon::fromTheme(QStringLiteral("no-such-icon-here")).isNull());
}

void TestMainWindow::helpMenu()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *help = qobject_cast<KavuHelpMenu *>(window.ui->menuBar->actions().at(2)->menu());
    QVERIFY(help);
    QCOMPARE(help->actions(), (QList<QAction *> { help->aboutAction(), help->aboutQtAction() }));
    QVERIFY(help->aboutAction()->text().contains(QCoreApplication::applicationName()));

    QString title, text;
    // A QPointer becomes null if the widget it points to is destroyed, so the comparison after the
    // box has closed does not work with a stale pointer.
    QPointer<QWidget> owner;
    {
        // The answerer has to exist before the action is triggered, since the check right after
        // the trigger expects the box to be answered already. The handler copies what is needed
        // before it accepts the box, and the inner scope ends this answerer before the second one
        // is created.
        DialogAnswerer about({ DialogAnswerer::expecting<QMessageBox>([&](QMessageBox *box) {
            title = box->windowTitle();
            text = box->text();
            owner = box->parentWidget();
            box->accept();
        }) });
        help->aboutAction()->trigger();
        QVERIFY(about.allAnswered());
    }
    // The box must belong to the window and not to the menu or the menu bar from which it was
    // opened.
    QCOMPARE(owner.data(), &window);
    QVERIFY(title.contains(QCoreApplication::applicationName()));
    QVERIFY(text.contains(QStringLiteral("1.3.3")));
    QVERIFY(text.contains(QStringLiteral("System integrity check for Kavu desktop")));

    DialogAnswerer aboutQt({ DialogAnswerer::expecting<QMessageBox>([&](QMessageBox *box) {
        title = box->windowTitle();
        box->accept();
    }) });
    help->aboutQtAction()->trigger();
    QVERIFY(aboutQt.allAnswered());
    // This caption is the one Qt gives its own box, which tells it apart from the program's About
    // box above.
    QCOMPARE(title, QStringLiteral("About Qt"));
}

void TestMainWindow::reportCheckBoxesSwitchTheirFields_data()
{
    QTest::addColumn<QString>("report");
    // The tag is the caption as the user sees it, while the value is the prefix of the object
    // names. Hence "HTML" goes with "html".
    QTest::newRow("txt") << "txt";
    QTest::newRow("HTML") << "html";
    QTest::newRow("XML") << "xml";
}

void TestMainWindow::reportCheckBoxesSwitchTheirFields()
{
    QFETCH(QString, report);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The prefix is completed to an object name, for example "html" to "htmlCheckBox". A wrong
    // name gives a null pointer, which the check after these lookups catches before it is used.
    auto *box = window.findChild<QCheckBox *>(report + "CheckBox");
    auto *path = window.findChild<QLineEdit *>(report + "PathLineEdit");
    auto *browse = window.findChild<QToolButton *>(report + "BrowseToolButton");
    QVERIFY(box && path && browse);
    // Collects the path field and browse button of the other two reports, four widgets, to show
    // that a click switches its own pair and nothing else.
    QList<QWidget *> others;
    for (const char *other : { "txt", "html", "xml" }) {
        if (report != QLatin1String(other)) {
            others << window.findChild<QWidget *>(QLatin1String(other) + QStringLiteral("PathLineEdit"));
            others << window.findChild<QWidget *>(QLatin1String(other) + QStringLiteral("BrowseToolButton"));
        }
    }
    QVERIFY(!box->isChecked());
    QVERIFY(!path->isEnabled() && !browse->isEnabled());

    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->isChecked());
    QVERIFY(path->isEnabled());
    QVERIFY(browse->isEnabled());
    for (QWidget *other : others)
        QVERIFY(!other->isEnabled());

    // The second click shows that the connection works in both directions and that the fields do
    // not stay enabled.
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(!box->isChecked());
    QVERIFY(!path->isEnabled());
    QVERIFY(!browse->isEnabled());
}

void TestMainWindow::actionsShareTheSlotsOfTheirButtons()
{
    // Each connection is removed once to show that it was there; a second
    // removal finds nothing, so each was made exactly once.
    MainWindow window;
    Ui::MainWindowClass *ui = window.ui;
    const struct {
        QAction *action;
        QAbstractButton *button;
        WindowSlots::Slot slot;
        // The buttons are checked with the SIGNAL and SLOT strings, the actions with member
        // pointers. Qt finds a connection to remove only in the style in which it was made, so
        // changing the connect style in the window requires the same change here.
        const char *slotSignature;
    } pairs[] = {
        { ui->startCheckAction, ui->startToolButton, WindowSlots::start(),
            SLOT(on_startToolButton_clicked()) },
        { ui->actionAdd_to_force, ui->add2ForceToolButton, WindowSlots::addForce(),
            SLOT(on_add2ForceToolButton_clicked()) },
        { ui->actionDel_from_force, ui->delFromForceToolButton, WindowSlots::delForce(),
            SLOT(on_delFromForceToolButton_clicked()) },
        { ui->actionAdd_to_ignore, ui->add2IgnoreToolButton, WindowSlots::addIgnore(),
            SLOT(on_add2IgnoreToolButton_clicked()) },
        { ui->actionDel_from_ignore, ui->delFromIgnoreToolButton, WindowSlots::delIgnore(),
            SLOT(on_delFromIgnoreToolButton_clicked()) },
    };
    for (const auto &pair : pairs) {
        const char *name = qPrintable(pair.action->objectName());
        for (const auto &other : pairs) {
            // disconnect returns false when there was nothing to remove. This shows that the
            // action does not lead to the slot of another pair, for example that adding to force
            // does not also add to ignore.
            if (other.slot != pair.slot)
                QVERIFY2(!QObject::disconnect(pair.action, &QAction::triggered, &window, other.slot), name);
        }
        QVERIFY2(QObject::disconnect(pair.action, &QAction::triggered, &window, pair.slot), name);
        QVERIFY2(!QObject::disconnect(pair.action, &QAction::triggered, &window, pair.slot), name);
        QVERIFY2(QObject::disconnect(pair.button, SIGNAL(clicked()), &window, pair.slotSignature), name);
        QVERIFY2(!QObject::disconnect(pair.button, SIGNAL(clicked()), &window, pair.slotSignature), name);
    }
    // The timer has no button counterpart, so its connection to the window is checked outside the
    // table.
    QVERIFY(QObject::disconnect(&window.timer, &QTimer::timeout, &window, WindowSlots::timerTick()));
    QVERIFY(!QObject::disconnect(&window.timer, &QTimer::timeout, &window, WindowSlots::timerTick()));
    QVERIFY(QObject::disconnect(ui->exitAction, SIGNAL(triggered()), &window, SLOT(close())));
}

void TestMainWindow::deleteActionsDoWhatTheirButtonsDo()
{
    MainWindow window;
    Ui::MainWindowClass *ui = window.ui;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const struct {
        QListWidget *list;
        QAction *action;
        QToolButton *button;
    } pairs[] = {
        { ui->forceListWidget, ui->actionDel_from_force, ui->delFromForceToolButton },
        { ui->ignoreListWidget, ui->actionDel_from_ignore, ui->delFromIgnoreToolButton },
    };
    for (const auto &pair : pairs) {
        QListWidget *other = pair.list == ui->forceListWidget ? ui->ignoreListWidget : ui->forceListWidget;
        // The other list may hold entries of its own from the start, so its count is remembered
        // and compared instead of being assumed to be 0.
        const int otherCount = other->count();
        const QStringList start { "/a/.*", "/b/.*", "/c/.*", "/d/.*" };
        // Clears whatever the window put into the list, so that the row numbers below refer to the
        // four known patterns.
        pair.list->clear();
        pair.list->addItems(start);

        // Selecting a row enables both; each removes the current row.
        pair.list->setCurrentRow(1);
        QVERIFY(pair.action->isEnabled() && pair.button->isEnabled());
        QTest::mouseClick(pair.button, Qt::LeftButton);
        // With row 1 current, the button removes /b/.* and leaves a, c, d, so row 1 is now /c/.*.
        // The action then removes that one without a new selection and leaves a, d. This works
        // only if the current row stays at 1 after a removal.
        QCOMPARE(pair.list->count(), 3);
        QCOMPARE(pair.list->item(1)->text(), QStringLiteral("/c/.*"));
        pair.action->trigger();
        QCOMPARE(pair.list->count(), 2);
        QCOMPARE(pair.list->item(1)->text(), QStringLiteral("/d/.*"));
        QCOMPARE(other->count(), otherCount);
    }
}

void TestMainWindow::addActionsDoWhatTheirButtonsDo()
{
    MainWindow window;
    Ui::MainWindowClass *ui = window.ui;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const struct {
        QListWidget *list;
        QAction *action;
        QToolButton *button;
    } pairs[] = {
        { ui->forceListWidget, ui->actionAdd_to_force, ui->add2ForceToolButton },
        { ui->ignoreListWidget, ui->actionAdd_to_ignore, ui->add2IgnoreToolButton },
    };
    for (const auto &pair : pairs) {
        QListWidget *other = pair.list == ui->forceListWidget ? ui->ignoreListWidget : ui->forceListWidget;
        const int otherCount = other->count();
        pair.list->clear();
        // Makes one answer for the input dialog. The pattern is captured by value, because the
        // inner function runs later, when the dialog is open and the argument of enter is long
        // gone.
        const auto enter = [](const QString &pattern) {
            return DialogAnswerer::expecting<QInputDialog>([pattern](QInputDialog *dialog) {
                dialog->setTextValue(pattern);
                dialog->accept();
            });
        };
        // The answers are used in this order, the first for the click on the button and the second
        // for the action.
        DialogAnswerer answerer(
            { enter(QStringLiteral("/by/button/.*")), enter(QStringLiteral("/by/action/.*")) });
        QTest::mouseClick(pair.button, Qt::LeftButton);
        // Exactly one answer used up at this point shows that the click opened one dialog and left
        // the second answer for the action.
        QCOMPARE(answerer.answered, 1);
        pair.action->trigger();
        QVERIFY(answerer.allAnswered());

        // Two entries in the order in which they were entered show that a new pattern goes to the
        // end of the list.
        QCOMPARE(pair.list->count(), 2);
        QCOMPARE(pair.list->item(0)->text(), QStringLiteral("/by/button/.*"));
        QCOMPARE(pair.list->item(1)->text(), QStringLiteral("/by/action/.*"));
        QCOMPARE(other->count(), otherCount);
    }
}

void TestMainWindow::exitClosesTheWindowAndEndsTheLoop()
{
    // Held by a unique_ptr so that the test can destroy the window at a chosen moment, before it
    // looks for the settings file.
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // Chosen from the File menu as a user would; a watchdog ends the loop with 1.
    QTimer::singleShot(0, window.get(), [&window] { window->ui->exitAction->trigger(); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    // After 5 seconds without an exit the loop ends with code 1, so a broken exit action fails the
    // comparison below instead of hanging the run.
    watchdog.start(5000);
    // Closing the last window ends the loop with 0 by Qt's default. The result therefore tells a
    // regular exit from the watchdog.
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!window->isVisible());

    // The destructor writes the settings store.
    window.reset();
    // init removed the file before this test, so its presence can only come from this window.
    QVERIFY(QFile::exists(QSettings().fileName()));
}

int main(int argc, char **argv)
{
    // Settings of the windows under test stay in a directory of their own.
    QTemporaryDir config;
    configDir = &config;
    // The variable must be set before the first QSettings is used, since Qt takes the location of
    // user settings from it. Set later, the tests could read and, through init, delete the real
    // settings of the user.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    // Called after the QApplication is created and before the first window, so that name, version
    // and description are in place when the tests read them.
    kavuInit("1.3.3", "System integrity check for Kavu desktop");
    // Like config, this directory is a local of main and outlives qExec. Its files stay readable
    // for as long as windows load icons from it, and both directories are removed when main
    // returns.
    QTemporaryDir icons;
    installTestIconTheme(icons.path());
    TestMainWindow test;
    // qExec returns 0 when no test failed, and that becomes the exit code of the program.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
