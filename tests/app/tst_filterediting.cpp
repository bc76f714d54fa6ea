// Editing the filter lists and the paths on the settings tab, driven through the
// window's buttons, menu actions and the dialogs they open.

#include "app/mainwindow.h"
#include "reports/reportkinds.h"
#include "support/dialoganswerer.h"
#include "support/keyboard.h"

#include "ui_mainwindow.h"

#include <kavuintegration.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace
{

// The three texts the pattern dialog asks with: at first, after an empty answer and after a
// pattern that is refused.
const QString addPrompt = "Reg exp for add:";
const QString nullPrompt = "Reg exp is null\nEnter not null POSIX reg exp";
const QString invalidPrompt = "Invalid reg exp\nEnter valid POSIX reg exp";

// One answer to the pattern input dialog: what the user leaves in the line
// (a null text keeps what is offered) and whether OK is pressed.
struct Answer {
    // An empty text that is not null clears the line.
    QString typed;
    bool ok;
};

// What one appearance of the input dialog showed.
struct Shown {
    QString title;
    QString prompt;
    QString offered;
    // Modality, parent and echo mode start with values that addPattern() rejects, so a field left
    // unfilled cannot pass for a recorded one.
    bool modal = false;
    QWidget *parent = nullptr;
    QLineEdit::EchoMode echo = QLineEdit::Password;
};

// Clicks a standard button in the dialog's button box. A failed QVERIFY returns from this function
// only: the failure is recorded, the dialog stays open and the caller goes on.
void press(QDialog *dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = dialog->findChild<QDialogButtonBox *>();
    QVERIFY(box);
    QPushButton *button = box->button(which);
    QVERIFY(button);
    // click() does nothing on a disabled button; the check turns that silent miss into a failure.
    QVERIFY(button->isEnabled());
    button->click();
}

// Builds the action that answers one input dialog. The answer is copied into it, while shown is
// kept as a pointer, so the list must outlive the action.
DialogAnswerer::Action answerInput(const Answer &answer, QList<Shown> *shown)
{
    return DialogAnswerer::expecting<QInputDialog>([answer, shown](QInputDialog *input) {
        auto *edit = input->findChild<QLineEdit *>();
        // Recorded before any typing, as replaceText() below changes the text that was offered.
        shown->append({ input->windowTitle(), input->labelText(), edit ? edit->text() : QString(),
            input->isModal(), input->parentWidget(), input->textEchoMode() });
        if (edit && !answer.typed.isNull())
            replaceText(edit, answer.typed);
        press(input, answer.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
    });
}

// The texts are copies, so a list taken before an edit stays as it was for the comparison
// afterwards.
QStringList listTexts(const QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// Makes a row current the way a user does, by a click in its middle. The rectangle is in viewport
// coordinates, so the click goes to the viewport and not to the list itself. A row scrolled out of
// view would still have a rectangle, but outside the viewport; the tests here click rows 0 and 2.
void clickItem(QListWidget *list, int row)
{
    const QRect rect = list->visualItemRect(list->item(row));
    QVERIFY(!rect.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// The ways to add a pattern, two for each list. The test table stores them as int, so the enum
// needs no metatype.
enum Trigger { ForceButton, ForceAction, IgnoreButton, IgnoreAction };

} // namespace

// QList<Answer> is a column type of addPattern_data(), and both addColumn() and QFETCH need its
// metatype. The macro must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Answer>)

class TestFilterEditing : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls initTestCase() once, and init() and cleanup() around each test function or,
    // where there is a table, around each of its rows.
    void initTestCase();
    void init();
    void cleanup();

    void addPattern_data();
    void addPattern();
    void samePatternTwice();
    void deleteControlsFollowCurrentRow_data();
    void deleteControlsFollowCurrentRow();
    void deleteWithoutCurrentRowDoesNothing();
    void mediaChooser_data();
    void mediaChooser();
    void reportChooser_data();
    void reportChooser();

private:
    // Holds the settings of the test windows, and serves as the directory elsewhere in
    // mediaChooser().
    QTemporaryDir configDir;
    // The working directory during mediaChooser() and the parent of the reports directory in
    // reportChooser().
    QTemporaryDir workDir;
    // The working directory at the start, to which cleanup() returns.
    QString startDir;
    std::unique_ptr<MainWindow> window;
};

void TestFilterEditing::initTestCase()
{
    QVERIFY(configDir.isValid());
    QVERIFY(workDir.isValid());
    // setPath() has no effect on QSettings objects that already exist, so both redirections come
    // before kavuInit() and the first window.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir.path()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir.path());
    kavuInit("1.3.3", "System integrity check for Kavu desktop");
    // cleanup() takes away the window after each test. Without this, Qt could ask the application
    // to quit in between, which would end the event loops that later dialogs need.
    QApplication::setQuitOnLastWindowClosed(false);
    startDir = QDir::currentPath();
}

void TestFilterEditing::init()
{
    // Every window starts from the default lists.
    QFile::remove(QSettings().fileName());
    window = std::make_unique<MainWindow>();
    window->show();
    // Mouse clicks and item rectangles need a window that is laid out and on screen.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestFilterEditing::cleanup()
{
    window.reset();
    // mediaChooser() moves into workDir. Going back here works even when that test stopped at a
    // failed check, as cleanup() runs then too.
    QDir::setCurrent(startDir);
}

// Crosses the 8 answer scripts with the 4 triggers, which gives 32 rows with names such as "force
// button: valid at once".
void TestFilterEditing::addPattern_data()
{
    QTest::addColumn<int>("trigger");
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<QStringList>("prompts");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("added");

    struct Case {
        const char *name;
        // answers, prompts and offered have one entry for each appearance of the dialog, so the
        // three lists of a case are equally long.
        QList<Answer> answers;
        QStringList prompts;
        QStringList offered;
        // Null when the script ends with a cancel: no text is then expected in the list.
        QString added;
    };
    // In "empty, unbalanced, corrected" the dialog appears three times. It asks with addPrompt and
    // an empty line and gets an empty text; it asks with nullPrompt, again with an empty line, and
    // gets /usr/(lib; it asks with invalidPrompt and offers /usr/(lib for correction. The third
    // answer, /usr/(lib)/.*, is valid and is the one added.
    const QList<Case> cases = {
        { "valid at once", { { "/opt/.*", true } }, { addPrompt }, { "" }, "/opt/.*" },
        { "typed, then cancelled", { { "/opt/.*", false } }, { addPrompt }, { "" }, QString() },
        { "empty, then cancelled", { { "", true }, { QString(), false } }, { addPrompt, nullPrompt },
            { "", "" }, QString() },
        { "empty, unbalanced, corrected", { { "", true }, { "/usr/(lib", true }, { "/usr/(lib)/.*", true } },
            { addPrompt, nullPrompt, invalidPrompt }, { "", "", "/usr/(lib" }, "/usr/(lib)/.*" },
        { "invalid, then cancelled", { { "[abc", true }, { QString(), false } }, { addPrompt, invalidPrompt },
            { "", "[abc" }, QString() },
        { "invalid, then emptied", { { "a{2", true }, { "", true }, { "/x", true } },
            { addPrompt, invalidPrompt, nullPrompt }, { "", "a{2", "" }, "/x" },
        { "spaces kept", { { "  /srv/.* ", true } }, { addPrompt }, { "" }, "  /srv/.* " },
        { "unicode", { { QString::fromUtf8("/home/Юзер/.*"), true } }, { addPrompt }, { "" },
            QString::fromUtf8("/home/Юзер/.*") },
    };
    const QList<QPair<int, const char *>> triggers = {
        { ForceButton, "force button" },
        { ForceAction, "force action" },
        { IgnoreButton, "ignore button" },
        { IgnoreAction, "ignore action" },
    };
    for (const auto &trigger : triggers)
        for (const Case &c : cases)
            QTest::addRow("%s: %s", trigger.second, c.name)
                << trigger.first << c.answers << c.prompts << c.offered << c.added;
}

// Plays one row of the table: the script answers the dialogs that the trigger opens, and then the
// recorded dialogs and both lists are compared with the row.
void TestFilterEditing::addPattern()
{
    QFETCH(int, trigger);
    QFETCH(QList<Answer>, answers);
    QFETCH(QStringList, prompts);
    QFETCH(QStringList, offered);
    QFETCH(QString, added);

    Ui::MainWindowClass *ui = window->ui;
    const bool force = trigger == ForceButton || trigger == ForceAction;
    QListWidget *edited = force ? ui->forceListWidget : ui->ignoreListWidget;
    QListWidget *other = force ? ui->ignoreListWidget : ui->forceListWidget;
    const QStringList editedBefore = listTexts(edited);
    const QStringList otherBefore = listTexts(other);

    // Declared before the script and the answerer, whose actions write into it through its
    // address.
    QList<Shown> shown;
    QList<DialogAnswerer::Action> script;
    for (const Answer &answer : answers)
        script << answerInput(answer, &shown);
    // Must be in place before the trigger: the dialogs are answered while the click or trigger()
    // is still running.
    DialogAnswerer answerer(script);

    switch (trigger) {
    case ForceButton:
        QTest::mouseClick(ui->add2ForceToolButton, Qt::LeftButton);
        break;
    case ForceAction:
        ui->actionAdd_to_force->trigger();
        break;
    case IgnoreButton:
        QTest::mouseClick(ui->add2IgnoreToolButton, Qt::LeftButton);
        break;
    case IgnoreAction:
        ui->actionAdd_to_ignore->trigger();
        break;
    }

    // Comes first, so that a missing or surplus dialog is reported with its counts and not as a
    // puzzling difference further down.
    QVERIFY2(answerer.allAnswered(),
        qPrintable(QString("answered %1, unexpected %2").arg(answerer.answered).arg(answerer.unexpected)));
    // Also guards the loop, which indexes prompts and offered by the dialogs shown.
    QCOMPARE(shown.size(), prompts.size());
    for (int i = 0; i < shown.size(); ++i) {
        QCOMPARE(shown[i].title, QString("Integrity verification"));
        QCOMPARE(shown[i].prompt, prompts[i]);
        QCOMPARE(shown[i].offered, offered[i]);
        QVERIFY(shown[i].modal);
        QCOMPARE(shown[i].parent, static_cast<QWidget *>(window.get()));
        QCOMPARE(shown[i].echo, QLineEdit::Normal);
    }
    // A new pattern goes to the end of the list; after a cancel the list must equal its former
    // state.
    QStringList expected = editedBefore;
    if (!added.isNull())
        expected << added;
    QCOMPARE(listTexts(edited), expected);
    // Catches a control that edits the wrong list.
    QCOMPARE(listTexts(other), otherBefore);
}

// Adding a pattern that is already there appends it again; duplicates are not merged.
void TestFilterEditing::samePatternTwice()
{
    QList<Shown> shown;
    for (int i = 0; i < 2; ++i) {
        // Each pass has its own answerer with one answer, gone before the next click.
        DialogAnswerer answerer({ answerInput({ "/dup/.*", true }, &shown) });
        QTest::mouseClick(window->ui->add2IgnoreToolButton, Qt::LeftButton);
        QVERIFY(answerer.allAnswered());
    }
    const QStringList texts = listTexts(window->ui->ignoreListWidget);
    QCOMPARE(texts.mid(texts.size() - 2), (QStringList { "/dup/.*", "/dup/.*" }));
    // Two additions make 12, so the default ignore list has 10 entries; a change to the defaults
    // changes this number.
    QCOMPARE(texts.size(), 12);
}

void TestFilterEditing::deleteControlsFollowCurrentRow_data()
{
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("byAction");
    QTest::newRow("force, button") << true << false;
    QTest::newRow("force, menu") << true << true;
    QTest::newRow("ignore, button") << false << false;
    QTest::newRow("ignore, menu") << false << true;
}

// Takes one list through its states: no current row, a click on row 2, a deletion, and at last a
// single item that is deleted too. The delete controls must be enabled exactly while a row is
// current, and those of the other list must not react to the click.
void TestFilterEditing::deleteControlsFollowCurrentRow()
{
    QFETCH(bool, force);
    QFETCH(bool, byAction);
    Ui::MainWindowClass *ui = window->ui;
    QListWidget *list = force ? ui->forceListWidget : ui->ignoreListWidget;
    QAction *action = force ? ui->actionDel_from_force : ui->actionDel_from_ignore;
    QToolButton *button = force ? ui->delFromForceToolButton : ui->delFromIgnoreToolButton;
    QAction *otherAction = force ? ui->actionDel_from_ignore : ui->actionDel_from_force;
    QToolButton *otherButton = force ? ui->delFromIgnoreToolButton : ui->delFromForceToolButton;
    // Deletes through the control the row of the table asks for, so the same checks cover the menu
    // action and the button.
    auto remove = [&] {
        if (byAction)
            action->trigger();
        else
            QTest::mouseClick(button, Qt::LeftButton);
    };

    // Restoring the lists makes no row current.
    QCOMPARE(list->currentRow(), -1);
    for (QAction *a : { action, otherAction })
        QVERIFY(!a->isEnabled());
    for (QToolButton *b : { button, otherButton })
        QVERIFY(!b->isEnabled());

    // The list needs at least four entries here: once row 2 is deleted, the former row 3 must be
    // there to take its place.
    clickItem(list, 2);
    QCOMPARE(list->currentRow(), 2);
    QVERIFY(action->isEnabled());
    QVERIFY(button->isEnabled());
    QVERIFY(!otherAction->isEnabled());
    QVERIFY(!otherButton->isEnabled());

    // Taken before the deletion, with the clicked row removed by hand.
    QStringList expected = listTexts(list);
    expected.removeAt(2);
    remove();
    QCOMPARE(listTexts(list), expected);
    // The row below moves up and becomes current.
    QCOMPARE(list->currentRow(), 2);
    QVERIFY(action->isEnabled());
    QVERIFY(button->isEnabled());

    // Down to one item: deleting it leaves no current row.
    while (list->count() > 1)
        delete list->takeItem(0);
    // Makes the remaining item current, whatever the removals above did to the current row.
    clickItem(list, 0);
    QVERIFY(action->isEnabled());
    remove();
    QCOMPARE(list->count(), 0);
    QCOMPARE(list->currentRow(), -1);
    QVERIFY(!action->isEnabled());
    QVERIFY(!button->isEnabled());
}

void TestFilterEditing::deleteWithoutCurrentRowDoesNothing()
{
    // Controls enabled from elsewhere while no row is current.
    Ui::MainWindowClass *ui = window->ui;
    const QStringList before = listTexts(ui->forceListWidget);
    QCOMPARE(ui->forceListWidget->currentRow(), -1);
    // A disabled button ignores clicks and a disabled action ignores trigger(). Enabling both by
    // hand lets the request reach the code behind them with a current row of -1.
    ui->delFromForceToolButton->setEnabled(true);
    ui->actionDel_from_force->setEnabled(true);
    QTest::mouseClick(ui->delFromForceToolButton, Qt::LeftButton);
    ui->actionDel_from_force->trigger();
    QCOMPARE(listTexts(ui->forceListWidget), before);
}

void TestFilterEditing::mediaChooser_data()
{
    QTest::addColumn<bool>("emptyField");
    QTest::addColumn<bool>("choose");
    QTest::newRow("cancelled") << false << false;
    QTest::newRow("cancelled, empty field") << true << false;
    QTest::newRow("directory chosen") << false << true;
}

// Opens the directory chooser with the browse button. Its state is copied inside the callback, as
// the dialog has been answered by the time the click returns, and is compared afterwards.
void TestFilterEditing::mediaChooser()
{
    QFETCH(bool, emptyField);
    QFETCH(bool, choose);
    // The chooser opens at the working directory, not at the field's directory.
    QVERIFY(QDir::setCurrent(workDir.path()));
    // The space and the Cyrillic letters show that the path reaches the field unaltered.
    const QString chosen = QDir(configDir.path()).absoluteFilePath(QString::fromUtf8("носитель 1"));
    // The chooser accepts only a directory that exists.
    QVERIFY(QDir().mkpath(chosen));
    QLineEdit *edit = window->ui->mediaLineEdit;
    // An existing directory elsewhere: the chooser must not start there.
    replaceText(edit, emptyField ? QString() : configDir.path());

    // This startDir hides the member of the same name, which cleanup() still uses.
    QString title, startDir;
    QWidget *parent = nullptr;
    bool dirsOnly = false;
    DialogAnswerer answerer({ DialogAnswerer::expecting<QFileDialog>([&](QFileDialog *chooser) {
        title = chooser->windowTitle();
        // A chooser that is not modal leaves parent null, so the one comparison below covers both
        // modality and parent.
        parent = chooser->isModal() ? chooser->parentWidget() : nullptr;
        startDir = chooser->directory().absolutePath();
        dirsOnly = chooser->testOption(QFileDialog::ShowDirsOnly);
        if (!choose) {
            press(chooser, QDialogButtonBox::Cancel);
            return;
        }
        // The object name of the name field in Qt's own file dialog; a native dialog has no such
        // child.
        auto *name = chooser->findChild<QLineEdit *>("fileNameEdit");
        QVERIFY(name);
        replaceText(name, chosen);
        // Open is the accepting button here although a directory is chosen; the report chooser has
        // Save in its place.
        press(chooser, QDialogButtonBox::Open);
    }) });
    // Read after the field was filled and before the click: a cancel must leave this text.
    const QString before = edit->text();
    QTest::mouseClick(window->ui->mediaBrowseToolButton, Qt::LeftButton);

    QVERIFY(answerer.allAnswered());
    QCOMPARE(title, QString("Media mount point"));
    QCOMPARE(parent, static_cast<QWidget *>(window.get()));
    QCOMPARE(startDir, workDir.path());
    QVERIFY(dirsOnly);
    QCOMPARE(edit->text(), choose ? chosen : before);
}

void TestFilterEditing::reportChooser_data()
{
    QTest::addColumn<int>("report");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("emptyField");
    QTest::addColumn<bool>("choose");
    // Every kind of the table, by the name of its controls; a kind the window has
    // no slot of its own for is connected by the table.
    const QMap<QString, QString> filters = {
        { "txt", "Text reports files (*.txt)" },
        { "html", "HTML reports files (*.html)" },
        { "xml", "XML reports files (*.xml)" },
    };
    for (const ReportKindRow &row : reportKinds) {
        const char *name = row.option;
        // A kind added to reportKinds without a filter here fails with its name and does not go
        // untested.
        QVERIFY2(filters.contains(name), name);
        const QString filter = filters[name];
        // The option name doubles as the file suffix: txt gives .txt.
        const QString suffix = QLatin1Char('.') + QLatin1String(name);
        QTest::addRow("%s cancelled", name) << int(row.kind) << filter << suffix << false << false;
        QTest::addRow("%s cancelled, empty field", name)
            << int(row.kind) << filter << suffix << true << false;
        QTest::addRow("%s file chosen", name) << int(row.kind) << filter << suffix << false << true;
    }
}

// Switches one report on, opens its file chooser with the browse button and checks how the chooser
// is set up and what its answer does to the path field.
void TestFilterEditing::reportChooser()
{
    QFETCH(int, report);
    QFETCH(QString, filter);
    QFETCH(QString, suffix);
    QFETCH(bool, emptyField);
    QFETCH(bool, choose);
    // The kind's value is used as an index, so the rows of reportKinds must stand in the order of
    // their kind values.
    const QString option = QLatin1String(reportKinds[report].option);
    // The widgets are found by names made from the option: txt gives txtCheckBox, txtPathLineEdit
    // and txtBrowseToolButton. findChild() returns null for a name that does not exist, hence the
    // check before their use.
    auto *box = window->findChild<QCheckBox *>(option + "CheckBox");
    auto *edit = window->findChild<QLineEdit *>(option + "PathLineEdit");
    auto *button = window->findChild<QToolButton *>(option + "BrowseToolButton");
    QVERIFY(box && edit && button);

    // The user switches the report on, which enables its field and button.
    box->click();
    QVERIFY(button->isEnabled());
    const QString reportDir = workDir.path() + "/reports";
    QVERIFY(QDir().mkpath(reportDir));
    // The old file is only a name in the field; just its directory is created.
    const QString current = emptyField ? QString() : reportDir + "/old" + suffix;
    replaceText(edit, current);
    const QString chosen = reportDir + QString::fromUtf8("/новый отчёт") + suffix;

    QString title, startDir, startName;
    QWidget *parent = nullptr;
    QStringList filters;
    // Both start values differ from the expected ones, so a callback that did not fill them in
    // cannot pass.
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    DialogAnswerer answerer({ DialogAnswerer::expecting<QFileDialog>([&](QFileDialog *chooser) {
        title = chooser->windowTitle();
        parent = chooser->isModal() ? chooser->parentWidget() : nullptr;
        startDir = chooser->directory().absolutePath();
        filters = chooser->nameFilters();
        options = chooser->options();
        mode = chooser->acceptMode();
        auto *name = chooser->findChild<QLineEdit *>("fileNameEdit");
        QVERIFY(name);
        startName = name->text();
        if (!choose) {
            press(chooser, QDialogButtonBox::Cancel);
            return;
        }
        replaceText(name, chosen);
        press(chooser, QDialogButtonBox::Save);
    }) });
    QTest::mouseClick(button, Qt::LeftButton);

    QVERIFY(answerer.allAnswered());
    QCOMPARE(title, QString("Select report file"));
    QCOMPARE(parent, static_cast<QWidget *>(window.get()));
    QCOMPARE(filters, QStringList { filter });
    QCOMPARE(mode, QFileDialog::AcceptSave);
    // No option is set, DontConfirmOverwrite included, so the chooser keeps its question before an
    // existing file is taken. The chosen file does not exist, so the question does not come up
    // here.
    QCOMPARE(options, QFileDialog::Options());
    // Where the chooser starts is checked only for a filled field, which gives both the directory
    // and the name.
    if (!emptyField) {
        QCOMPARE(startDir, reportDir);
        QCOMPARE(startName, "old" + suffix);
    }
    QCOMPARE(edit->text(), choose ? chosen : current);
    // Choosing a name creates nothing.
    QVERIFY(!QFileInfo::exists(chosen));
}

// Creates the QApplication that widgets need and runs the test slots. The moc file is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestFilterEditing)
#include "tst_filterediting.moc"
