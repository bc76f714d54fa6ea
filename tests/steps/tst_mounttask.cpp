// The mount and unmount steps driven through a real window: the question and
// prompt boxes, the command's argument, its failures and an abort, with
// stand-in commands on PATH, and a real mount of a squashfs image where the
// machine allows it.

#include "app/mainwindow.h"
#include "steps/mounttask.h"
#include "steps/umounttask.h"
#include "support/commandprocess.h"
#include "support/fixturefiles.h"
#include "support/showntext.h"
#include "support/squashfsmedia.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <type_traits>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace
{

// Window title expected of the question, prompt and failure boxes alike; sameBoxes() compares it
// as a whole.
const char caption[] = "Integrity verification";

// How StepDriver answers a box: Ok and Abort click that standard button, while Escape sends the
// key, so the box's own handling decides which button that means.
enum class Reply { Ok, Abort, Escape };

// Serves both as the record of a box that was shown and as the expectation built by the three
// functions below. These objects are filled by position, so a new or moved field must be followed
// in each of those places and in StepDriver::tick().
struct SeenBox {
    QString title;
    QString text;
    QString shown; // as the box showed it: the text itself, markup and all
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    // Qt makes the only button of a box its default; so only the question
    // box, with two buttons, has a default worth comparing.
    QMessageBox::StandardButton defaultButton;
    // Set by questionBox() and left false in recorded boxes; sameBoxes() therefore compares the
    // default button as soon as one of the two sides asks for it.
    bool defaultMatters;
};

// What a box of the steps must look like.
SeenBox questionBox(const QString &mediaPoint)
{
    // Compared character for character with what the step shows, so a change of wording in the
    // step has to be made here as well.
    const QString text
        = QStringLiteral("Some filesystem are alredy mounted on %1, Continue w/o mounting?").arg(mediaPoint);
    // The text stands here twice, for text and for shown: the box must display the media point
    // literally and not interpret markup in it. Abort is the default, so pressing Enter does not
    // skip the mount.
    return { caption, text, text, QMessageBox::Question, QMessageBox::Ok | QMessageBox::Abort,
        QMessageBox::Abort, true };
}

// The version is what the version file holds, taken unaltered, or "current distrib" when that file
// is missing.
SeenBox promptBox(const QString &version)
{
    const QString text = QStringLiteral("Insert media, containing Orvena Linux ") + version;
    return { caption, text, text, QMessageBox::Information, QMessageBox::Ok, QMessageBox::NoButton, false };
}

// The text is the status line, a line break and then the command's output or the "Cant execute"
// message. The break is there even when the command printed nothing.
SeenBox failureBox(const QString &text)
{
    return { caption, text, text, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton, false };
}

// Text for the message of a failed comparison. The buttons are flags, hence the hexadecimal form:
// Ok (0x400) with Abort (0x40000) reads as 0x40400.
QString describe(const QList<SeenBox> &boxes)
{
    QStringList lines;
    for (const SeenBox &box : boxes)
        lines << QStringLiteral("[%1|%2|shown as %3|icon %4|buttons 0x%5|default 0x%6]")
                     .arg(box.title, box.text, box.shown)
                     .arg(int(box.icon))
                     .arg(int(box.buttons), 0, 16)
                     .arg(int(box.defaultButton), 0, 16);
    return lines.join(QLatin1Char('\n'));
}

// Compares in order of appearance. The size check comes first because the loop indexes both lists
// with the range of a.
bool sameBoxes(const QList<SeenBox> &a, const QList<SeenBox> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].title != b[i].title || a[i].text != b[i].text || a[i].shown != b[i].shown
            || a[i].icon != b[i].icon || a[i].buttons != b[i].buttons
            || ((a[i].defaultMatters || b[i].defaultMatters) && a[i].defaultButton != b[i].defaultButton))
            return false;
    return true;
}

// Runs one step through the window's runner while a timer answers the message
// boxes it shows, in order, and records what each of them showed. onPoll runs
// on every tick while no box is open. A watchdog ends a step that hangs: it
// kills the command and closes any box, and the test then fails.
class StepDriver
{
public:
    StepDriver(MainWindow &window, QList<Reply> replies)
        : window(window)
        , replies(std::move(replies))
    {
        // runTask() blocks the caller until the step ends, so the ticks arrive through the event
        // loops that the step and its modal boxes run. The timer is a member, and its connection
        // to this object ends with it.
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }

    // Returns the step's own result. Neither timedOut nor seen is reset here, so use a new driver
    // for each step, as the tests do.
    bool run(Task *task)
    {
        // Started before the timer because tick() reads the clock to measure the 20 s bound.
        clock.start();
        timer.start();
        const bool result = window.runTask(task);
        timer.stop();
        return result;
    }

    MainWindow &window;
    // Taken from the front, one for each box. What is left after the run means that a box did not
    // appear, which VERIFY_DRIVER reports.
    QList<Reply> replies;
    QList<SeenBox> seen;
    std::function<void()> onPoll;
    bool timedOut = false;

private:
    void tick()
    {
        // Null when no modal widget is open and also when the active one is not a message box;
        // both count as "no box" below.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The flag makes this happen once. Ticks go on after the kill, so a box that the step
        // shows because its command died is still found and closed below, and the run can end.
        if (clock.elapsed() > 20000 && !timedOut) {
            timedOut = true;
            if (QProcess *command = commandProcess(window.currentTask))
                command->kill();
        }
        if (!box) {
            if (onPoll && !timedOut)
                onPoll();
            return;
        }
        // A box may still be open at the next tick. Without this mark it would be recorded twice
        // and would use up the reply meant for the next box. The property is unset on a new box,
        // which reads as false.
        if (box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        // Recorded before the answer, while the box is still open and can be asked for its
        // contents.
        seen << SeenBox { box->windowTitle(), box->text(), shownText(box), box->icon(),
            box->standardButtons(), box->standardButton(box->defaultButton()), false };
        // Closing the box lets run() return instead of blocking in it; the extra entry in seen
        // then makes the comparison of boxes fail.
        if (timedOut || replies.isEmpty()) { // unexpected: it shows in seen
            box->done(0);
            return;
        }
        switch (replies.takeFirst()) {
        case Reply::Ok:
            answer(box, QMessageBox::Ok);
            break;
        case Reply::Abort:
            answer(box, QMessageBox::Abort);
            break;
        case Reply::Escape:
            // With Ok and Abort on the box, Abort is the one button with the reject role, so Qt
            // maps Escape to it. The tests expect the same course as after a click on Abort.
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        }
    }

    // Falls back to closing the box when it lacks the wanted button, so that a wrong set of
    // buttons shows up as a failed comparison and not as a hang.
    static void answer(QMessageBox *box, QMessageBox::StandardButton which)
    {
        if (QAbstractButton *button = box->button(which))
            button->click();
        else
            box->done(0);
    }

    QTimer timer;
    QElapsedTimer clock;
};

// A macro and not a function, because QVERIFY2 leaves the function it stands in: from a helper it
// would return to a test that carries on. The timeout is checked first, since a step that was cut
// short may also leave replies unused.
#define VERIFY_DRIVER(driver)                                                                                \
    do {                                                                                                     \
        QVERIFY2(!(driver).timedOut, "the step did not end within 20 s");                                    \
        QVERIFY2((driver).replies.isEmpty(), "fewer message boxes than expected");                           \
    } while (false)

// Both arguments occur twice in the expansion, so they must have no side effects. Braces do not
// protect commas from the preprocessor: a braced list of one box can be passed directly, but a
// longer list needs a variable, as in mountQuestionAndPrompt().
#define COMPARE_BOXES(actual, expected)                                                                      \
    QVERIFY2(sameBoxes(actual, expected),                                                                    \
        qPrintable(                                                                                          \
            QStringLiteral("boxes seen:\n%1\nexpected:\n%2").arg(describe(actual), describe(expected))))

// One run of a stand-in command as it recorded itself.
struct Invocation {
    QString program;
    // The shell's $$. It stays the pid of the command proper when the tail replaces the shell with
    // exec, which abortTerminatesCommand() relies on.
    qint64 pid = 0;
    QStringList arguments;
};

const mode_t executable = 0750;

// A printf format that writes bytes exactly, whatever they are.
QByteArray printfFormat(const QByteArray &bytes)
{
    QByteArray format;
    for (const char c : bytes) {
        // Where char is signed, a byte above 0x7f would be negative and its octal form wrong. As
        // unsigned, 0xD0 is 208 and becomes \320.
        const auto u = static_cast<unsigned char>(c);
        // Callers put the format between single quotes in a script, so the quote is escaped along
        // with the characters special to printf. Escapes have three digits, so that a digit
        // following in the text is not read as part of one: a line break becomes \012 and a
        // percent sign \045.
        if (u >= 0x20 && u < 0x7f && c != '\\' && c != '%' && c != '\'')
            format += c;
        else
            format += '\\' + QByteArray::number(u, 8).rightJustified(3, '0');
    }
    return format;
}

// The type of the file system mounted on path in this process's mount
// namespace, or a null string when nothing is mounted there.
QString mountedFileSystemType(const QString &path)
{
    // An unreadable mountinfo gives the same null string as a path where nothing is mounted.
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountInfo.open(QIODevice::ReadOnly))
        return QString();
    // Compared as bytes in the file system's encoding, the form in which the kernel lists paths.
    // The path must be absolute and free of symbolic links to match.
    const QByteArray wanted = QFile::encodeName(path);
    // A proc file has no size: read it in one go rather than asking atEnd().
    for (const QByteArray &line : mountInfo.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Also drops the empty piece that split() leaves after the last line break.
        if (fields.size() < 7)
            continue;
        // The mount point is field 5, with blanks and the like as octal escapes.
        const QByteArray &escaped = fields[4];
        QByteArray point;
        for (int i = 0; i < escaped.size(); ++i) {
            // A blank arrives as \040: "040" read in base 8 is 32, the code of a space. Adding 3
            // here and 1 in the loop header steps over the four characters; the bound makes sure
            // that three digits follow the backslash.
            if (escaped[i] == '\\' && i + 3 < escaped.size()) {
                point += char(escaped.mid(i + 1, 3).toInt(nullptr, 8));
                i += 3;
            } else {
                point += escaped[i];
            }
        }
        if (point != wanted)
            continue;
        // The number of optional fields before the "-" varies, so the type is found from the
        // separator and not by a fixed index. In "52 29 7:0 / /tmp/cdrom ro shared:1 - squashfs"
        // the separator is at index 7 and the type at 8. The "?" keeps a mounted path with no
        // readable type apart from the null string for an unmounted one.
        const int separator = fields.indexOf("-");
        return separator >= 0 && separator + 1 < fields.size() ? QString::fromLatin1(fields[separator + 1])
                                                               : QStringLiteral("?");
    }
    return QString();
}

} // namespace

// The tests share process-wide state: PATH, the locale codec and the static
// MountTask::versionFilePath. init() and cleanup() reset the first two around each data row, while
// a test that changes the version path must put it back itself.
class MountTaskTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void declaredStructure_data();
    void declaredStructure();
    void optionOffDoesNothing_data();
    void optionOffDoesNothing();
    void mountQuestionAndPrompt_data();
    void mountQuestionAndPrompt();
    void versionInPrompt_data();
    void versionInPrompt();
    void questionShowsTheMediaPointAsItIs();
    void mediaPointIsOneArgument_data();
    void mediaPointIsOneArgument();
    void mediaPointIsNeverAnOption_data();
    void mediaPointIsNeverAnOption();
    void umountRunsWithoutQuestions();
    void commandFailures_data();
    void commandFailures();
    void messageInLocaleEncoding();
    void abortTerminatesCommand_data();
    void abortTerminatesCommand();

    void realCommandFailures();
    void realMountAndUmount();

private:
    // Directory holding mount and umount stand-ins that record themselves and
    // then run tail (shell code).
    QString standIns(const QString &name, const QByteArray &mountTail, const QByteArray &umountTail);
    QList<Invocation> invocations() const;
    void setUpWindow(MainWindow &window, bool mount, bool force, const QString &mediaPoint);
    Task *makeStep(const QString &which, MainWindow &window);

    std::unique_ptr<QTemporaryDir> dir; // made in initTestCase, so that a bad option leaves nothing behind
    QString log;
    QString sleepPath;
    QString realMount;
    QString realUmount;
    QByteArray originalPath;
    QTextCodec *originalCodec = nullptr;
};

void MountTaskTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true); // the window's settings stay out of the user's
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // Taken once, before the first change, because cleanup() restores PATH from it after each
    // test.
    originalPath = qgetenv("PATH");
    originalCodec = QTextCodec::codecForLocale();
    sleepPath = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    QVERIFY2(!sleepPath.isEmpty(), "sleep not found on PATH");
    // Either may come out empty, which is no failure here: realCommandFailures() skips itself in
    // that case.
    realMount = QStandardPaths::findExecutable(QStringLiteral("mount"));
    realUmount = QStandardPaths::findExecutable(QStringLiteral("umount"));
    log = dir->filePath(QStringLiteral("invocations.log"));
    // The default path is checked before the block below may replace it.
    QCOMPARE(MountTask::versionFilePath, QStringLiteral("/etc/orvena_version"));
    if (QFile::exists(MountTask::versionFilePath)) {
        qInfo("%s exists on this machine; the prompts are tested with a missing file in its place",
            qPrintable(MountTask::versionFilePath));
        MountTask::versionFilePath = dir->filePath(QStringLiteral("no-version-file"));
    }
}

void MountTaskTest::init()
{
    // QtTest calls init() before each data row and not just once per test function, so the calls
    // recorded by one row do not count in the next.
    QFile::remove(log);
    // File names and command messages below are UTF-8 whatever the machine's locale.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

void MountTaskTest::cleanup()
{
    // Runs after a failed check as well, though the check has left the test early. That is why the
    // tests set PATH and the codec without restoring them.
    qputenv("PATH", originalPath);
    QTextCodec::setCodecForLocale(originalCodec);
}

// Returns the directory to put on PATH, or a null string when it could not be written. The name
// identifies the scripts: tests that use the same name must pass the same tails, or they get the
// scripts written first.
QString MountTaskTest::standIns(
    const QString &name, const QByteArray &mountTail, const QByteArray &umountTail)
{
    const QString bin = dir->filePath(QStringLiteral("bin-") + name);
    // An existing directory is reused without looking at the tails, so many tests share "ok".
    if (QFileInfo::exists(bin))
        return bin;
    if (!QDir().mkpath(bin))
        return QString();
    const QByteArray logName = QFile::encodeName(log);
    for (const auto &[program, tail] :
        { std::pair { QByteArray("mount"), mountTail }, std::pair { QByteArray("umount"), umountTail } }) {
        // A null tail leaves the program out altogether, whereas an empty one would write a script
        // that records itself and succeeds.
        if (tail.isNull())
            continue;
        // Writes a line such as "mount 1234 1" and then each argument on its own line in angle
        // brackets, which keep leading and trailing blanks visible. The tail comes after the
        // recording, so a command that fails or kills itself is still logged. A tail that needs
        // another program must name it by its full path, as the slow one does with sleep.
        const QByteArray script = "#!/bin/sh\n"
                                  "{ printf '%s %s %s\\n' "
            + program + " $$ $#; for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done; } >> '" + logName + "'\n"
            + tail + "\n";
        if (!writeFile(bin + QLatin1Char('/') + QString::fromLatin1(program), script, executable))
            return QString();
    }
    return bin;
}

QList<Invocation> MountTaskTest::invocations() const
{
    QList<Invocation> result;
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    while (!file.atEnd()) {
        // Drops the line break. The format is line based, so it relies on media points without
        // line breaks, which holds for the names used here.
        const QString line = QString::fromUtf8(file.readLine()).chopped(1);
        if (line.startsWith(QLatin1Char('<')) && !result.isEmpty()) {
            // Strips the two brackets: "<./-a>" has 6 characters, and the 4 from index 1 give
            // "./-a". An empty argument is logged as "<>" and comes back as an empty string.
            result.last().arguments << line.mid(1, line.size() - 2);
        } else {
            const QStringList fields = line.split(QLatin1Char(' '));
            Invocation invocation;
            invocation.program = fields.value(0);
            invocation.pid = fields.value(1).toLongLong();
            result << invocation;
        }
    }
    return result;
}

// Sets the three inputs the tests vary. The status text is a marker: if it is still there
// afterwards, the step did not touch the label.
void MountTaskTest::setUpWindow(MainWindow &window, bool mount, bool force, const QString &mediaPoint)
{
    window.ui->mountCheckBox->setChecked(mount);
    window.ui->forceCheckBox->setChecked(force);
    window.ui->mediaLineEdit->setText(mediaPoint);
    window.statusLabel->setText(QStringLiteral("before the step"));
}

// Any name other than "mount" gives the unmount step. The result is either handed to
// StepDriver::run() or, in declaredStructure(), held by a unique_ptr.
Task *MountTaskTest::makeStep(const QString &which, MainWindow &window)
{
    if (which == QLatin1String("mount"))
        return new MountTask(&window);
    return new UMountTask(&window);
}

void MountTaskTest::declaredStructure_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QByteArray>("className");
    QTest::newRow("mount") << "mount" << QByteArray("MountTask");
    QTest::newRow("umount") << "umount" << QByteArray("UMountTask");
}

// Each step is a QObject and a Task of its own, with its own two slots; what
// the two steps share is no base class of theirs.
void MountTaskTest::declaredStructure()
{
    QFETCH(QString, step);
    QFETCH(QByteArray, className);
    // The second pair of parentheses keeps the commas between the template arguments from
    // splitting the macro's argument.
    QVERIFY((std::is_base_of_v<QObject, MountTask> && std::is_base_of_v<Task, MountTask>));
    QVERIFY((std::is_base_of_v<QObject, UMountTask> && std::is_base_of_v<Task, UMountTask>));

    MainWindow window;
    const std::unique_ptr<Task> task(makeStep(step, window));
    // A cast across the hierarchy: the static type is Task, and the QObject part is another base
    // of the same object.
    auto *object = dynamic_cast<QObject *>(task.get());
    QVERIFY(object);
    const QMetaObject *meta = object->metaObject();
    QCOMPARE(QByteArray(meta->className()), className);
    // QObject is the direct parent, so the two steps have no common QObject class between it and
    // themselves.
    QCOMPARE(meta->superClass(), &QObject::staticMetaObject);

    const int finished = meta->indexOfSlot("processFinished(int,QProcess::ExitStatus)");
    const int error = meta->indexOfSlot("processError(QProcess::ProcessError)");
    // methodOffset() is the index of the first method a class declares itself. With an offset of n
    // the slots must be n and n + 1 and the method count n + 2, which leaves no room for another
    // signal, slot or invokable method.
    QCOMPARE(finished, meta->methodOffset());
    QCOMPARE(error, finished + 1);
    QCOMPARE(meta->methodCount(), error + 1); // no other signals or slots
    for (const int index : { finished, error }) {
        QCOMPARE(meta->method(index).methodType(), QMetaMethod::Slot);
        QCOMPARE(meta->method(index).access(), QMetaMethod::Protected);
    }

    QCOMPARE(object->qt_metacast(className.constData()), static_cast<void *>(object));
    // The Task part may lie at another address than the QObject part, so this compares with the
    // Task pointer and the lines around it with the object.
    QCOMPARE(object->qt_metacast("Task"), static_cast<void *>(task.get()));
    QCOMPARE(object->qt_metacast("QObject"), static_cast<void *>(object));
    QCOMPARE(object->qt_metacast("CommonThreadTask"), nullptr);
}

void MountTaskTest::optionOffDoesNothing_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("force");
    QTest::newRow("mount") << "mount" << false;
    QTest::newRow("mount, force mode") << "mount" << true;
    QTest::newRow("umount") << "umount" << false;
}

void MountTaskTest::optionOffDoesNothing()
{
    QFETCH(QString, step);
    QFETCH(bool, force);
    const QString bin = standIns(QStringLiteral("ok"), "exit 0", "exit 0");
    QVERIFY(!bin.isEmpty());
    qputenv("PATH", QFile::encodeName(bin));
    const QString media = dir->filePath(QStringLiteral("busy"));
    // The entry makes the media point look in use. A mount step that ignored its option would
    // therefore ask a question, and the driver has no reply for one.
    QVERIFY(QDir().mkpath(media + QStringLiteral("/entry")));

    MainWindow window;
    setUpWindow(window, false, force, media);
    StepDriver driver(window, {});
    QVERIFY(driver.run(makeStep(step, window)));
    VERIFY_DRIVER(driver);
    QCOMPARE(driver.seen.size(), 0);
    QCOMPARE(window.statusLabel->text(), QStringLiteral("before the step"));
    QCOMPARE(invocations().size(), 0);
}

// How the media point looks when the mount step starts.
enum class Media { Missing, Empty, HiddenOnly, OneEntry, EmptyText };
// Needed to keep these types in the QVariant cells of a test table; addColumn and QFETCH below do
// not compile without it.
Q_DECLARE_METATYPE(Media)
Q_DECLARE_METATYPE(QList<Reply>)

void MountTaskTest::mountQuestionAndPrompt_data()
{
    // The rows follow three rules. The step asks when force mode is off and the media point has a
    // visible entry; it prompts when force mode is off and the question was not answered with OK;
    // it mounts unless the question was answered with OK. Each row lists one reply for each box it
    // expects.
    QTest::addColumn<Media>("media");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QList<Reply>>("replies");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("prompts");
    QTest::addColumn<bool>("mounts");

    QTest::newRow("force mode, media point in use")
        << Media::OneEntry << true << QList<Reply> {} << false << false << true;
    QTest::newRow("force mode, free media point")
        << Media::Empty << true << QList<Reply> {} << false << false << true;
    QTest::newRow("empty directory") << Media::Empty << false << QList<Reply> { Reply::Ok } << false << true
                                     << true;
    // Hidden files and directories do not count as use: the step goes straight to the prompt.
    QTest::newRow("only hidden entries")
        << Media::HiddenOnly << false << QList<Reply> { Reply::Ok } << false << true << true;
    QTest::newRow("missing directory")
        << Media::Missing << false << QList<Reply> { Reply::Ok } << false << true << true;
    QTest::newRow("empty media point text")
        << Media::EmptyText << false << QList<Reply> { Reply::Ok } << false << true << true;
    // Abort declines to continue without mounting; it does not end the step. The prompt follows
    // and the mount command runs.
    QTest::newRow("in use, answer Abort")
        << Media::OneEntry << false << QList<Reply> { Reply::Abort, Reply::Ok } << true << true << true;
    QTest::newRow("in use, Escape") << Media::OneEntry << false << QList<Reply> { Reply::Escape, Reply::Ok }
                                    << true << true << true;
    QTest::newRow("in use, answer OK")
        << Media::OneEntry << false << QList<Reply> { Reply::Ok } << true << false << false;
}

void MountTaskTest::mountQuestionAndPrompt()
{
    QFETCH(Media, media);
    QFETCH(bool, force);
    QFETCH(QList<Reply>, replies);
    QFETCH(bool, asks);
    QFETCH(bool, prompts);
    QFETCH(bool, mounts);

    const QString bin = standIns(QStringLiteral("ok"), "exit 0", "exit 0");
    QVERIFY(!bin.isEmpty());
    qputenv("PATH", QFile::encodeName(bin));
    QTemporaryDir parent(dir->filePath(QStringLiteral("media-XXXXXX")));
    // Only the parent directory exists at this point, so the Missing case has nothing to do below.
    QString mediaPoint = parent.filePath(QStringLiteral("cdrom"));
    switch (media) {
    case Media::Missing:
        break;
    case Media::EmptyText:
        mediaPoint.clear();
        break;
    case Media::Empty:
        QVERIFY(QDir().mkpath(mediaPoint));
        break;
    case Media::HiddenOnly:
        QVERIFY(QDir().mkpath(mediaPoint + QStringLiteral("/.hidden-dir")));
        QVERIFY(writeFile(mediaPoint + QStringLiteral("/.hidden-file"), "x"));
        break;
    case Media::OneEntry:
        QVERIFY(QDir().mkpath(mediaPoint));
        QVERIFY(writeFile(mediaPoint + QStringLiteral("/gostsums.txt"), ""));
        break;
    }

    MainWindow window;
    setUpWindow(window, true, force, mediaPoint);
    StepDriver driver(window, replies);
    QVERIFY(driver.run(new MountTask(&window)));
    VERIFY_DRIVER(driver);

    // The order matters to the comparison: the question comes before the prompt.
    QList<SeenBox> expected;
    if (asks)
        expected << questionBox(mediaPoint);
    if (prompts)
        expected << promptBox(QStringLiteral("current distrib"));
    COMPARE_BOXES(driver.seen, expected);
    // Holds for the row answered with OK too, where no command runs: the status is set although
    // the mount is skipped.
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Mounting media..."));
    const QList<Invocation> runs = invocations();
    QCOMPARE(runs.size(), mounts ? 1 : 0);
    if (mounts) {
        QCOMPARE(runs[0].program, QStringLiteral("mount"));
        // Also covers the empty media point text: the command still gets one argument, an empty
        // one, and not none.
        QCOMPARE(runs[0].arguments, QStringList { mediaPoint });
    }
}

void MountTaskTest::versionInPrompt_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("shown");
    QTest::newRow("kept as it is, line break included") << QByteArray(" 1.7 \"Vega\"\n") << " 1.7 \"Vega\"\n";
    // An empty file yields an empty version. The text "current distrib" is for a missing file, as
    // mountQuestionAndPrompt() checks.
    QTest::newRow("empty file") << QByteArray() << "";
    QTest::newRow("non-ASCII") << QString::fromUtf8("1.7 «Вега»").toUtf8() << QString::fromUtf8("1.7 «Вега»");
    QTest::newRow("markup, shown as it is")
        << QByteArray("<h1>1.7</h1> a<b &amp;") << "<h1>1.7</h1> a<b &amp;";
}

void MountTaskTest::versionInPrompt()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, shown);
    const QString bin = standIns(QStringLiteral("ok"), "exit 0", "exit 0");
    qputenv("PATH", QFile::encodeName(bin));
    const QString versionFile = dir->filePath(QStringLiteral("orvena_version"));
    QVERIFY(writeFile(versionFile, content));
    const QString savedPath = MountTask::versionFilePath;
    MountTask::versionFilePath = versionFile;

    MainWindow window;
    // A media point that does not exist leads to the prompt without a question, so one box is
    // expected.
    setUpWindow(window, true, false, dir->filePath(QStringLiteral("no-such-media")));
    StepDriver driver(window, { Reply::Ok });
    // The result is kept and checked after the path has been put back. A failing QVERIFY returns
    // at once and would leave the changed path to the later tests.
    const bool result = driver.run(new MountTask(&window));
    MountTask::versionFilePath = savedPath;
    QVERIFY(result);
    VERIFY_DRIVER(driver);
    COMPARE_BOXES(driver.seen, { promptBox(shown) });
}

void MountTaskTest::questionShowsTheMediaPointAsItIs()
{
    const QString bin = standIns(QStringLiteral("ok"), "exit 0", "exit 0");
    qputenv("PATH", QFile::encodeName(bin));
    QTemporaryDir parent(dir->filePath(QStringLiteral("media-XXXXXX")));
    // The slash in the closing tag makes this two nested directories, "<h1>cdrom<" and "h1> a<b
    // &amp;" inside it, which is why mkpath() and not mkdir() creates it.
    const QString mediaPoint = parent.filePath(QStringLiteral("<h1>cdrom</h1> a<b &amp;"));
    QVERIFY(QDir().mkpath(mediaPoint) && writeFile(mediaPoint + QStringLiteral("/gostsums.txt"), ""));

    MainWindow window;
    setUpWindow(window, true, false, mediaPoint);
    StepDriver driver(window, { Reply::Ok });
    QVERIFY(driver.run(new MountTask(&window)));
    VERIFY_DRIVER(driver);
    COMPARE_BOXES(driver.seen, { questionBox(mediaPoint) });
}

void MountTaskTest::mediaPointIsOneArgument_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("name");
    // Blanks inside and at one end of the name: a step that split or trimmed the text would pass
    // on other arguments.
    QTest::newRow("mount, blanks") << "mount"
                                   << "media point  with blanks ";
    QTest::newRow("umount, blanks") << "umount"
                                    << " media point  with blanks";
    // Each form of command substitution or separator here would create a file named INJECTED if a
    // shell read the text. The name has no slash, so it is still a single directory.
    QTest::newRow("mount, shell characters") << "mount"
                                             << "m;touch INJECTED`touch INJECTED`$(touch INJECTED)'\"*|&";
    QTest::newRow("umount, shell characters") << "umount"
                                              << "m;touch INJECTED`touch INJECTED`$(touch INJECTED)'\"*";
    QTest::newRow("mount, non-ASCII") << "mount" << QString::fromUtf8("носитель");
}

void MountTaskTest::mediaPointIsOneArgument()
{
    QFETCH(QString, step);
    QFETCH(QString, name);
    const QString bin = standIns(QStringLiteral("ok"), "exit 0", "exit 0");
    qputenv("PATH", QFile::encodeName(bin));
    QTemporaryDir work(dir->filePath(QStringLiteral("arg-XXXXXX")));
    const QString mediaPoint = work.filePath(name);
    QVERIFY(QDir().mkpath(mediaPoint));

    MainWindow window;
    // Force mode, so that the mount step shows no box and the driver needs no replies.
    setUpWindow(window, true, true, mediaPoint);
    StepDriver driver(window, {});
    QVERIFY(driver.run(makeStep(step, window)));
    VERIFY_DRIVER(driver);
    QCOMPARE(driver.seen.size(), 0);
    const QList<Invocation> runs = invocations();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].program, step);
    QCOMPARE(runs[0].arguments, QStringList { mediaPoint });
    // The file is looked for both beside the media point and in the current directory, where a
    // relative name given to touch would end up.
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("INJECTED"))));
    QVERIFY(!QFileInfo::exists(QStringLiteral("INJECTED")));
}

// A media point typed with a leading '-' reaches the command as the same
// directory, never as an option ("umount -a" unmounts every file system).
void MountTaskTest::mediaPointIsNeverAnOption_data()
{
    // A leading dash gets "./" put before it, which names the same directory but cannot be read as
    // an option. The last row shows that a relative name without a dash is passed on unchanged.
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("mediaPoint");
    QTest::addColumn<QString>("argument");
    QTest::newRow("mount -a") << "mount"
                              << "-a"
                              << "./-a";
    QTest::newRow("umount -a") << "umount"
                               << "-a"
                               << "./-a";
    QTest::newRow("mount --all") << "mount"
                                 << "--all"
                                 << "./--all";
    QTest::newRow("umount --all") << "umount"
                                  << "--all"
                                  << "./--all";
    QTest::newRow("umount -") << "umount"
                              << "-"
                              << "./-";
    QTest::newRow("relative, no dash") << "mount"
                                       << "media"
                                       << "media";
}

void MountTaskTest::mediaPointIsNeverAnOption()
{
    QFETCH(QString, step);
    QFETCH(QString, mediaPoint);
    QFETCH(QString, argument);
    const QString bin = standIns(QStringLiteral("ok"), "exit 0", "exit 0");
    qputenv("PATH", QFile::encodeName(bin));
    QTemporaryDir work(dir->filePath(QStringLiteral("dash-XXXXXX")));
    QVERIFY(QDir(work.path()).mkdir(mediaPoint));
    const QString before = QDir::currentPath();
    // The media point is relative here, so it names the new directory only while the process, and
    // with it the command it starts, works in that directory.
    QVERIFY(QDir::setCurrent(work.path()));
    // Restores the directory on an early return from a failed check too. Being declared after
    // work, the guard runs before the temporary directory is removed, so the process has left it
    // by then.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });

    MainWindow window;
    setUpWindow(window, true, true, mediaPoint);
    StepDriver driver(window, {});
    QVERIFY(driver.run(makeStep(step, window)));
    VERIFY_DRIVER(driver);
    const QList<Invocation> runs = invocations();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].program, step);
    QCOMPARE(runs[0].arguments, QStringList { argument });
}

// The unmount step asks nothing, even when Force mode is off and the media
// point is in use.
void MountTaskTest::umountRunsWithoutQuestions()
{
    const QString bin = standIns(QStringLiteral("ok"), "exit 0", "exit 0");
    qputenv("PATH", QFile::encodeName(bin));
    const QString mediaPoint = dir->filePath(QStringLiteral("in-use"));
    QVERIFY(QDir().mkpath(mediaPoint + QStringLiteral("/a")));
    QVERIFY(QDir().mkpath(mediaPoint + QStringLiteral("/b")));

    MainWindow window;
    // Force mode is off and the directory has two entries, the conditions under which the mount
    // step would ask.
    setUpWindow(window, true, false, mediaPoint);
    StepDriver driver(window, {});
    QVERIFY(driver.run(new UMountTask(&window)));
    VERIFY_DRIVER(driver);
    QCOMPARE(driver.seen.size(), 0);
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Umounting media..."));
    const QList<Invocation> runs = invocations();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].program, QStringLiteral("umount"));
    QCOMPARE(runs[0].arguments, QStringList { mediaPoint });
}

void MountTaskTest::commandFailures_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("standIn"); // name of the stand-in directory
    QTest::addColumn<QByteArray>("tail"); // shell code after the recording, or null for no program
    QTest::addColumn<bool>("runs"); // does the stand-in get to run?
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message"); // after the line break

    // These two are the first line of the box and, alone, the final text of the status label.
    const QString mountFailed = QStringLiteral("Check failed: error mount media");
    const QString umountFailed = QStringLiteral("Check failed: error umount media");
    const QString noMount = QStringLiteral("Cant execute <b>mount<b/> command");
    const QString noUmount = QStringLiteral("Cant execute <b>umount<b/> command");

    QTest::newRow("mount fails with a message on stderr")
        << "mount"
        << "fail-stderr" << QByteArray("echo 'mount: special device /dev/sr0 does not exist.' >&2; exit 32")
        << true << mountFailed << "mount: special device /dev/sr0 does not exist.\n";
    // The lines come out in the order written only if both streams go through one channel; output
    // collected separately would not put "second" in the middle.
    QTest::newRow("mount fails, stdout and stderr merged")
        << "mount"
        << "fail-both" << QByteArray("echo first; echo second >&2; echo third; exit 1") << true << mountFailed
        << "first\nsecond\nthird\n";
    QTest::newRow("mount fails silently")
        << "mount"
        << "fail-silent" << QByteArray("exit 1") << true << mountFailed << "";
    QTest::newRow("mount fails with a non-ASCII message") << "mount"
                                                          << "fail-utf8"
                                                          << QByteArray("printf '")
            + printfFormat(QString::fromUtf8("ошибка «носителя»\n").toUtf8())
            + "' >&2; exit 2" << true << mountFailed << QString::fromUtf8("ошибка «носителя»\n");
    // The output "dying" is not shown: after an end by a signal the box has the "Cant execute"
    // message in place of what the command printed.
    QTest::newRow("mount killed by a signal")
        << "mount"
        << "killed" << QByteArray("echo dying; kill -KILL $$") << true << mountFailed << noMount;
    QTest::newRow("mount missing") << "mount"
                                   << "missing" << QByteArray() << false << mountFailed << noMount;
    QTest::newRow("mount not executable")
        << "mount"
        << "not-executable" << QByteArray() << false << mountFailed << noMount;
    // The tail is null in the umount rows because their script comes from umountTails in the test
    // function.
    QTest::newRow("umount fails with a message on stderr")
        << "umount"
        << "fail-stderr" << QByteArray() << true << umountFailed << "umount: /media/x: target is busy.\n";
    QTest::newRow("umount killed by a signal")
        << "umount"
        << "killed" << QByteArray() << true << umountFailed << noUmount;
    QTest::newRow("umount missing") << "umount"
                                    << "missing" << QByteArray() << false << umountFailed << noUmount;
}

void MountTaskTest::commandFailures()
{
    QFETCH(QString, step);
    QFETCH(QString, standIn);
    QFETCH(QByteArray, tail);
    QFETCH(bool, runs);
    QFETCH(QString, status);
    QFETCH(QString, message);

    // The umount rows reuse the directories of the mount rows, whose umount
    // stand-ins are written here.
    static const QHash<QString, QByteArray> umountTails {
        { QStringLiteral("fail-stderr"), "echo 'umount: /media/x: target is busy.' >&2; exit 32" },
        { QStringLiteral("killed"), "kill -KILL $$" },
    };
    QString bin;
    // PATH is then an empty directory, so the command cannot be found and the process fails to
    // start.
    if (standIn == QLatin1String("missing")) {
        bin = dir->filePath(QStringLiteral("bin-missing"));
        QVERIFY(QDir().mkpath(bin));
    } else if (standIn == QLatin1String("not-executable")) {
        bin = dir->filePath(QStringLiteral("bin-not-executable"));
        QVERIFY(QDir().mkpath(bin));
        // Without any execute bit the file cannot be started, not even by root.
        QVERIFY(writeFile(bin + QStringLiteral("/mount"), "#!/bin/sh\nexit 0\n", 0600));
    } else {
        // The umount script comes from umountTails for both kinds of row, so it is right whichever
        // of them creates the directory. The mount script is not: a mount row must stand before
        // the umount row that shares its directory, or it would find a mount that succeeds.
        bin = standIns(standIn, step == QLatin1String("mount") ? tail : QByteArray("exit 0"),
            umountTails.value(standIn, "exit 0"));
    }
    QVERIFY(!bin.isEmpty());
    qputenv("PATH", QFile::encodeName(bin));
    const QString mediaPoint = dir->filePath(QStringLiteral("failures"));

    MainWindow window;
    setUpWindow(window, true, true, mediaPoint);
    StepDriver driver(window, { Reply::Ok });
    QVERIFY(!driver.run(makeStep(step, window)));
    VERIFY_DRIVER(driver);
    // The box carries status and message, while the label checked next keeps the status alone.
    COMPARE_BOXES(driver.seen, { failureBox(status + QLatin1Char('\n') + message) });
    QCOMPARE(window.statusLabel->text(), status);
    const QList<Invocation> calls = invocations();
    QCOMPARE(calls.size(), runs ? 1 : 0);
    if (runs)
        QCOMPARE(calls[0].arguments, QStringList { mediaPoint });
}

// The command speaks the locale's encoding; its message is decoded with it.
void MountTaskTest::messageInLocaleEncoding()
{
    QTextCodec *koi8 = QTextCodec::codecForName("KOI8-R");
    QVERIFY(koi8);
    const QString message = QString::fromUtf8("umount: /media/cdrom: не смонтировано.\n");
    // The message is turned into KOI8-R bytes and written as octal escapes, so the script itself
    // stays plain ASCII and does not depend on an encoding.
    const QString bin = standIns(QStringLiteral("koi8"), "exit 0",
        "printf '" + printfFormat(koi8->fromUnicode(message)) + "' >&2; exit 32");
    qputenv("PATH", QFile::encodeName(bin));
    // Replaces the UTF-8 codec set by init(); cleanup() puts the machine's own back. The message
    // has Cyrillic letters, which decoding with another codec would garble.
    QTextCodec::setCodecForLocale(koi8);

    MainWindow window;
    setUpWindow(window, true, false, QStringLiteral("/media/cdrom"));
    StepDriver driver(window, { Reply::Ok });
    QVERIFY(!driver.run(new UMountTask(&window)));
    VERIFY_DRIVER(driver);
    COMPARE_BOXES(
        driver.seen, { failureBox(QStringLiteral("Check failed: error umount media\n") + message) });
}

void MountTaskTest::abortTerminatesCommand_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("working");
    QTest::addColumn<QString>("failure");
    // The abort ends the command by a signal, so the box is the same as for a killed command in
    // commandFailures().
    QTest::newRow("mount") << "mount"
                           << "Mounting media..."
                           << "Check failed: error mount media\nCant execute <b>mount<b/> command";
    QTest::newRow("umount") << "umount"
                            << "Umounting media..."
                            << "Check failed: error umount media\nCant execute <b>umount<b/> command";
}

void MountTaskTest::abortTerminatesCommand()
{
    QFETCH(QString, step);
    QFETCH(QString, working);
    QFETCH(QString, failure);
    // With exec, sleep takes over the pid that the script recorded and receives the signal itself;
    // a shell waiting for it would take the signal and leave sleep running. The 30 s are longer
    // than the driver's 20 s, so the command cannot end by itself before the watchdog steps in.
    const QByteArray slow = "exec '" + QFile::encodeName(sleepPath) + "' 30";
    const QString bin = standIns(QStringLiteral("slow"), slow, slow);
    qputenv("PATH", QFile::encodeName(bin));

    MainWindow window;
    setUpWindow(window, true, true, dir->filePath(QStringLiteral("slow media")));
    // Puts the window's controls in the state for a running check; the Abort button has to be
    // usable in it, which abortEnabled records.
    window.enableControls(false);
    StepDriver driver(window, { Reply::Ok });
    QString statusWhileRunning;
    bool abortClicked = false;
    bool abortEnabled = false;
    driver.onPoll = [&] {
        // Waits until the log shows that the command has started, so the abort meets a running
        // process, and acts just once although ticks keep coming.
        if (abortClicked || invocations().isEmpty())
            return;
        abortClicked = true;
        statusWhileRunning = window.statusLabel->text();
        QAbstractButton *abort = window.ui->abortButtonBox->button(QDialogButtonBox::Abort);
        abortEnabled = abort && abort->isEnabled();
        if (abortEnabled)
            abort->click();
    };
    QVERIFY(!driver.run(makeStep(step, window)));
    VERIFY_DRIVER(driver);
    QVERIFY(abortClicked);
    QVERIFY2(abortEnabled, "the Abort button is not usable while the command runs");
    QCOMPARE(statusWhileRunning, working);
    COMPARE_BOXES(driver.seen, { failureBox(failure) });
    // The label has the first line of the failure text: section 0 up to the line break, such as
    // "Check failed: error mount media".
    QCOMPARE(window.statusLabel->text(), failure.section(QLatin1Char('\n'), 0, 0));
    const QList<Invocation> runs = invocations();
    QCOMPARE(runs.size(), 1);
    // SIGTERM reached the command itself, which is gone and reaped.
    QCOMPARE(::kill(pid_t(runs[0].pid), 0), -1);
    // Signal 0 is not delivered and only asks whether the process exists. One that had ended but
    // was not yet waited for would still be found, so ESRCH proves both.
    QCOMPARE(errno, ESRCH);
}

// The real commands' own messages reach the box.
void MountTaskTest::realCommandFailures()
{
    if (realMount.isEmpty() || realUmount.isEmpty())
        QSKIP("the real mount and umount commands are not installed");
    const QString bin = dir->filePath(QStringLiteral("bin-real-fstab"));
    QVERIFY(QDir().mkpath(bin));
    const QString fstab = dir->filePath(QStringLiteral("empty-fstab"));
    QVERIFY(writeFile(fstab, "# nothing to mount\n"));
    // The wrapper points the real mount at an fstab without entries. Given just a media point,
    // mount then has nothing to look up and fails, whatever the machine's own fstab lists.
    QVERIFY(writeFile(bin + QStringLiteral("/mount"),
        "#!/bin/sh\nexec '" + QFile::encodeName(realMount) + "' -T '" + QFile::encodeName(fstab)
            + "' \"$@\"\n",
        executable));
    // The wrapper is found first; umount, which has no wrapper, still comes from the original
    // PATH.
    qputenv("PATH", QFile::encodeName(bin) + ':' + originalPath);
    const QString mediaPoint = QFileInfo(dir->filePath(QStringLiteral("real-failures"))).absoluteFilePath();
    QVERIFY(QDir().mkpath(mediaPoint));
    QVERIFY(mountedFileSystemType(mediaPoint).isNull());

    for (const QString &step : { QStringLiteral("mount"), QStringLiteral("umount") }) {
        MainWindow window;
        setUpWindow(window, true, true, mediaPoint);
        StepDriver driver(window, { Reply::Ok });
        QVERIFY(!driver.run(makeStep(step, window)));
        VERIFY_DRIVER(driver);
        QCOMPARE(driver.seen.size(), 1);
        // Both places take the step's name, giving "Check failed: error mount media", a line break
        // and "mount: ". The rest is the installed command's own wording, so beyond this the test
        // just looks for the media point in it.
        const QString head = QStringLiteral("Check failed: error %1 media\n%1: ").arg(step);
        QVERIFY2(driver.seen[0].text.startsWith(head) && driver.seen[0].text.contains(mediaPoint),
            qPrintable(driver.seen[0].text));
        QCOMPARE(driver.seen[0].icon, QMessageBox::Critical);
        qInfo("%s", qPrintable(driver.seen[0].text));
    }
}

void MountTaskTest::realMountAndUmount()
{
    const QString unavailable = squashfsMediaUnavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    QProcess losetup;
    losetup.setProcessChannelMode(QProcess::MergedChannels);
    losetup.start(QStringLiteral("losetup"), { QStringLiteral("-f") });
    // waitForFinished() also returns false when losetup could not be started. In each of these
    // cases the test is skipped, with the command's output as the reason.
    if (!losetup.waitForFinished(10000) || losetup.exitStatus() != QProcess::NormalExit
        || losetup.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("no free loop device: losetup -f: ")
            + QString::fromLocal8Bit(losetup.readAll()).trimmed()));

    QTemporaryDir work(dir->filePath(QStringLiteral("real-XXXXXX")));
    QVERIFY(work.isValid());
    // The kernel lists mount points with symbolic links resolved; a temporary directory reached
    // through a link would not match in mountedFileSystemType().
    const QString root = QFileInfo(work.path()).canonicalFilePath();
    const QString mediaPoint = root + QStringLiteral("/cdrom");
    const QByteArray sums
        = "5b9df5b9dbc0cf1d5bdbc4fe7c16d9ba5bd0a29f3b1f27d4d0ab7fa9de3b79a1  /usr/bin/true\n";
    QVERIFY(QDir().mkpath(root + QStringLiteral("/content")));
    QVERIFY(writeFile(root + QStringLiteral("/content/gostsums.txt"), sums));

    // Whatever happens below, the media point ends unmounted.
    struct Unmounter {
        QString program, mediaPoint;
        ~Unmounter()
        {
            // Tries again because mounts can lie on top of each other, and stops as soon as
            // nothing is mounted or after three attempts. The object is declared after work, so it
            // unmounts before the temporary directory is deleted, and before makeSquashfsMedia(),
            // so it covers that call as well.
            for (int attempt = 0; attempt < 3 && !mountedFileSystemType(mediaPoint).isNull(); ++attempt)
                QProcess::execute(program, { mediaPoint });
        }
    } unmounter { realUmount, mediaPoint };

    const SquashfsMedia media
        = makeSquashfsMedia(root, root + QStringLiteral("/content"), mediaPoint, realMount, realUmount);
    // A failure to build the image fails the test, whereas a refusal by the machine skips it.
    QVERIFY2(media.failure.isEmpty(), qPrintable(media.failure));
    if (!media.refusal.isEmpty())
        QSKIP(qPrintable(media.refusal));
    QVERIFY(mountedFileSystemType(mediaPoint).isNull());
    const QString bin = media.bin;

    qputenv("PATH", QFile::encodeName(bin) + ':' + originalPath);
    MainWindow window;
    setUpWindow(window, true, false, mediaPoint);
    {
        StepDriver driver(window, { Reply::Ok });
        QVERIFY(driver.run(new MountTask(&window)));
        VERIFY_DRIVER(driver);
        // The media point is still empty, so there is no question. The version is "current
        // distrib" because initTestCase() sees to it that the version file is missing.
        COMPARE_BOXES(driver.seen, { promptBox(QStringLiteral("current distrib")) });
    }
    QCOMPARE(mountedFileSystemType(mediaPoint), QStringLiteral("squashfs"));
    QFile list(mediaPoint + QStringLiteral("/gostsums.txt"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    QCOMPARE(list.readAll(), sums);
    // An open file keeps the file system busy, and the unmount step below would fail.
    list.close();

    // Mounted now, the media point lists gostsums.txt: the step asks, and OK
    // leaves the mount as it is.
    {
        StepDriver driver(window, { Reply::Ok });
        QVERIFY(driver.run(new MountTask(&window)));
        VERIFY_DRIVER(driver);
        COMPARE_BOXES(driver.seen, { questionBox(mediaPoint) });
    }
    QCOMPARE(mountedFileSystemType(mediaPoint), QStringLiteral("squashfs"));

    {
        StepDriver driver(window, {});
        QVERIFY(driver.run(new UMountTask(&window)));
        VERIFY_DRIVER(driver);
        QCOMPARE(driver.seen.size(), 0);
    }
    QVERIFY(mountedFileSystemType(mediaPoint).isNull());
    // The list was in the image and not in the directory beneath it, so it disappears with the
    // mount.
    QVERIFY(!QFileInfo::exists(mediaPoint + QStringLiteral("/gostsums.txt")));
}

// Creates the QApplication that the window and the message boxes need before any test runs.
QTEST_MAIN(MountTaskTest)
#include "tst_mounttask.moc"
