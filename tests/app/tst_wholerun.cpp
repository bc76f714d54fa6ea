// A whole verification driven through the window, from the Start button to the reports.
#include "app/mainwindow.h"
#include "engine/rundata.h"
#include "support/filedigest.h"
#include "support/fixturefiles.h"
#include "support/messageboxanswerer.h"
#include "support/runwindow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace
{

// Collapses a result list to its paths, so comparisons through it ignore order and repeated
// entries. The order of the lists matters later, when the text report is rebuilt from them.
std::set<QByteArray> names(const ResultList &list)
{
    std::set<QByteArray> out;
    for (const IFI *r : list)
        out.insert(QByteArray(r->fileName));
    return out;
}

} // namespace

// The fixture tree and its list are built once in initTestCase and shared by the tests, which Qt
// Test runs in the order they are declared. The engine's records and result lists live outside the
// window, so they outlast the MainWindow of one test and are still there when the next begins. The
// report directory is shared too: a test that expects no reports has to clear it first.
class WholeRunTest : public QObject
{
    Q_OBJECT

    QTemporaryDir config;
    QTemporaryDir tree;
    QTemporaryDir media;
    QTemporaryDir out;
    QByteArray root;
    // Stays -1 until the socket is made, so that cleanup can tell whether there is a descriptor to
    // close.
    int socketFd = -1;
    // Keyed by the full path in bytes, root included, exactly as the list spells it. Its size also
    // serves as the number of rows and checked files a complete run must show: ten with this
    // fixture.
    std::map<QByteArray, int> expected; // path -> final state

    // Each pair is a digest and a path, written with two spaces between them. The list is closed
    // when the QFile goes out of scope, so the bytes are on file when this returns. A failed
    // QVERIFY leaves this helper but not its caller.
    void writeList(const QList<QPair<QByteArray, QByteArray>> &lines)
    {
        QFile list(media.path() + "/gostsums.txt");
        QVERIFY(list.open(QIODevice::WriteOnly));
        for (const auto &line : lines)
            list.write(line.first + "  " + line.second + "\n");
    }

    void prepareWindow(MainWindow &w) { prepareRun(w, media.path(), out.path()); }

    // The state the window must be in after a run, however the run ended: Start usable again,
    // Abort disabled, timer stopped and no task left. A failure here marks the test as failed but
    // returns to the caller, which goes on with its own checks.
    void verifyIdle(MainWindow &w)
    {
        QVERIFY(w.ui->startToolButton->isEnabled());
        QVERIFY(w.ui->startCheckAction->isEnabled());
        QVERIFY(w.ui->tabWidget->isTabEnabled(0));
        QVERIFY(!w.ui->abortButtonBox->isEnabled());
        QVERIFY(!w.timer.isActive());
        QVERIFY(w.currentTask == nullptr);
    }

private slots:
    void cleanupTestCase()
    {
        resetAll(); // the last run's records stay until the next run; free them before exit
        if (socketFd >= 0)
            ::close(socketFd);
        // QDir cannot remove a name that is not valid in the locale's encoding.
        ::unlink((root + "/\xf0\xc1\xd0\xcb\xc1").constData());
    }

    void initTestCase()
    {
        // Never touch the user's saved settings.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QVERIFY(tree.isValid() && media.isValid() && out.isValid());
        root = QFile::encodeName(tree.path());

        // Names are bytes: made with open(2), never through a QString.
        auto make = [&](const QByteArray &name, const QByteArray &content) {
            // O_EXCL makes a repeated name fail instead of quietly overwriting an earlier fixture
            // whose digest or state is already relied on.
            const int fd
                = ::open((root + "/" + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, content.constData(), content.size()), ssize_t(content.size()));
            ::close(fd);
        };
        make("intact.txt", "intact content\n");
        make("empty", "");
        make("modified.txt", "content after the list was made\n");
        make("\xf0\xc1\xd0\xcb\xc1", "koi8-r name\n"); // not valid UTF-8
        make("a&b<c>\"d'e", "markup in the name\n");
        // The directory, the FIFO and the socket exist but have no content to digest, so they are
        // expected to end as errors. The link is different: its relative target resolves beside it
        // to intact.txt, so it is expected to count as intact.
        QVERIFY(::mkdir((root + "/dir").constData(), 0755) == 0);
        QVERIFY(::mkfifo((root + "/fifo").constData(), 0644) == 0);
        QVERIFY(::symlink("intact.txt", (root + "/link").constData()) == 0);
        socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray socketPath = root + "/socket";
        // The strict comparison leaves room for a terminating null, which the zero-initialised
        // address already supplies. A long temporary directory path would fail here instead of
        // overrunning sun_path in the copy below.
        QVERIFY(size_t(socketPath.size()) < sizeof address.sun_path);
        memcpy(address.sun_path, socketPath.constData(), socketPath.size());
        // Binding is what creates the socket's name in the tree; nothing ever listens on it.
        QVERIFY(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);

        const QByteArray intactSum = digestOf(root + "/intact.txt");
        QCOMPARE(intactSum.size(), 64);
        QList<QPair<QByteArray, QByteArray>> lines;
        // Adds the list line and the expected state together so the two cannot drift apart. Names
        // must be distinct: a second use would add another line but only overwrite the map entry,
        // and the expected count would no longer match the list.
        auto listed = [&](const QByteArray &name, const QByteArray &sum, int state) {
            QCOMPARE(sum.size(), 64);
            lines.append({ sum, root + "/" + name });
            expected[root + "/" + name] = state;
        };
        listed("intact.txt", intactSum, StateIntact);
        listed("empty", digestOf(root + "/empty"), StateIntact);
        // Listed with the digest of another file, which is well formed but does not match this
        // content, so the file comes out as modified.
        listed("modified.txt", digestOf(root + "/intact.txt"), StateModified);
        listed("\xf0\xc1\xd0\xcb\xc1", digestOf(root + "/\xf0\xc1\xd0\xcb\xc1"), StateIntact);
        listed("a&b<c>\"d'e", digestOf(root + "/a&b<c>\"d'e"), StateIntact);
        listed("link", intactSum, StateIntact);
        // From here on the digest is only a well-formed filler, since these entries are expected
        // to end before a comparison.
        listed("missing", intactSum, StateNotFound);
        listed("dir", intactSum, StateError);
        listed("fifo", intactSum, StateError);
        listed("socket", intactSum, StateError);
        writeList(lines);
    }

    void wholeRunFromStartButton()
    {
        MainWindow w(nullptr);
        prepareWindow(w);
        // Removes an earlier report, so the text compared further down can only come from this
        // run.
        QFile::remove(out.path() + "/report.txt");
        // The click returns once the run has ended, because the run spins its own nested event
        // loops. That is why the results can be checked directly afterwards, without waiting.
        QTest::mouseClick(w.ui->startToolButton, Qt::LeftButton);

        QCOMPARE(w.statusLabel->text(), QStringLiteral("Check complete"));
        verifyIdle(w);
        QCOMPARE(w.ui->tabWidget->currentIndex(), 1);

        // The table shows every listed file with its final state.
        QCOMPARE(w.tableModel.rowCount(), int(expected.size()));
        for (int row = 0; row < w.tableModel.rowCount(); ++row) {
            const IFI *record = w.tableModel.records->at(row);
            // Checks for the path before the lookup below, because operator[] on the map would
            // insert an unknown path with state 0. The path is also the failure message.
            QVERIFY2(expected.count(record->fileName), record->fileName);
            QCOMPARE(record->state.load(), expected[record->fileName]);
            QCOMPARE(record->row, int64_t(row));
        }
        // Records in ascending order of path.
        for (int row = 1; row < w.tableModel.rowCount(); ++row)
            QVERIFY(QString::fromLocal8Bit(w.tableModel.records->at(row - 1)->fileName)
                <= QString::fromLocal8Bit(w.tableModel.records->at(row)->fileName));

        // Splits the expected paths by state; whatever is not intact, modified or missing falls
        // into the error set. This fixture gives five intact, one modified, one missing and three
        // errors.
        std::set<QByteArray> wantOk, wantModified, wantMissing, wantError;
        for (const auto &[path, state] : expected)
            (state == StateIntact            ? wantOk
                    : state == StateModified ? wantModified
                    : state == StateNotFound ? wantMissing
                                             : wantError)
                .insert(path);
        QCOMPARE(names(OK_files), wantOk);
        QCOMPARE(names(int_err_files), wantModified);
        QCOMPARE(names(not_exists_files), wantMissing);
        QCOMPARE(names(err_files), wantError);
        // Missing and unreadable entries count as checked too, so the total is ten and not just
        // the six files that could be digested and compared.
        QCOMPARE(count_checked, uint64_t(expected.size()));

        // Progress shows the finished run.
        QCOMPARE(w.ui->countProgressBar->value(), 1000);
        QCOMPARE(w.ui->sizeProgressBar->value(), 1000);
        QCOMPARE(w.leftLabel->text(), QStringLiteral("Time left: 00:00:00"));
        // The elapsed time differs from run to run, so only its form is checked. The spelling has
        // to match the label's text.
        QVERIFY(QRegularExpression("^Time elipsated: \\d\\d:\\d\\d:\\d\\d$")
                    .match(w.elapsedLabel->text())
                    .hasMatch());

        // The text report, byte for byte, in the order of the result lists.
        const QByteArray text = readAll(out.path() + "/report.txt");
        // Without a line break indexOf gives -1 and headerEnd becomes 0; the header is then empty
        // and the pattern below fails, instead of the whole text passing as a header.
        const int headerEnd = text.indexOf('\n') + 1;
        QVERIFY(
            QRegularExpression(QString::fromUtf8("^Проверка целостности файлов .+ на хосте .*\\..*\\.\n$"))
                .match(QString::fromUtf8(text.left(headerEnd)))
                .hasMatch());
        // The expected body is rebuilt from the result lists in their own order, so the comparison
        // also covers the order of lines within a section. The names go in as raw bytes, including
        // the one that is not valid UTF-8.
        QByteArray body;
        body += "Файлы, целостность которых не нарушена:\n###Файл\t\t\t\t\t\tКонтр. сумма\n";
        for (const IFI *r : OK_files)
            body += QByteArray(r->fileName) + "\t" + QByteArray(r->sums.front()).left(64) + "\n";
        body
            += "Файлы, целостность которых нарушена:\n###Файл\t\t\t\t\t\tТек. контр. сумма\t\tКонтр. сумма\n";
        // The current digest is read with an explicit length of 64, so it needs no terminating
        // null. The listed digest is read as a C string and cut to its first 64 characters.
        for (const IFI *r : int_err_files)
            body += QByteArray(r->fileName) + "\t" + QByteArray(r->curSum, 64) + "\t"
                + QByteArray(r->sums.front()).left(64) + "\n";
        body += "Файлы, из списка, которые не были найдены:\n###Файл\n";
        for (const IFI *r : not_exists_files)
            body += QByteArray(r->fileName) + "\n";
        body += "Файлы, из списка, проверку целостности которых не удалось провести из-за ошибки:\n"
                "###Файл\t\t\t\t\t\tОшибка\n";
        // The stored error is an errno value. Both texts come from strerror in this same process,
        // so the comparison does not depend on the language of the messages.
        for (const IFI *r : err_files)
            body += QByteArray(r->fileName) + "\t" + QByteArray(strerror(r->error)) + "\n";
        QCOMPARE(text.mid(headerEnd), body);

        // The XML report, read back by a real parser, field by field.
        QXmlStreamReader xml(readAll(out.path() + "/report.xml"));
        std::map<QString, std::set<QString>> sections;
        QString section;
        while (!xml.atEnd()) {
            xml.readNext();
            // Remembers the latest element that is neither the root nor a file; the file elements
            // that follow are collected under its name.
            if (xml.isStartElement() && xml.name() != QLatin1String("report")
                && xml.name() != QLatin1String("file"))
                section = xml.name().toString();
            if (xml.isStartElement() && xml.name() == QLatin1String("file")) {
                const auto a = xml.attributes();
                // Joins the four attributes into one string so that a set can compare whole
                // entries. A missing attribute reads as empty: an intact file becomes
                // "path|digest||" and a missing one "path|||".
                sections[section].insert(a.value("filename").toString() + "|"
                    + a.value("gostsumorig").toString() + "|" + a.value("gostsumcur").toString() + "|"
                    + a.value("error").toString());
            }
        }
        // The loop above also ends on a parse error, so without this check a truncated report
        // would look like one with fewer entries.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        std::map<QString, std::set<QString>> want;
        // The three flags say which fields a section must fill in. A field that is switched off is
        // expected to be empty, so a digest or error text in the wrong section fails the
        // comparison.
        auto add = [&](const char *name, const ResultList &list, bool orig, bool cur, bool err) {
            for (const IFI *r : list) {
                // Valid UTF-8 names come back as they are; the others are not compared here.
                const QByteArray path(r->fileName);
                // Decoding replaces invalid bytes, so a name that is not UTF-8 does not survive
                // the round trip and is skipped.
                if (QString::fromUtf8(path).toUtf8() != path)
                    continue;
                want[name].insert(QString::fromUtf8(path) + "|"
                    + (orig ? QString::fromLatin1(QByteArray(r->sums.front()).left(64)) : QString()) + "|"
                    + (cur ? QString::fromLatin1(QByteArray(r->curSum, 64)) : QString()) + "|"
                    + (err ? QString::fromLocal8Bit(strerror(r->error)) : QString()));
            }
        };
        add("intOKFiles", OK_files, true, false, false);
        add("intFailedFiles", int_err_files, true, true, false);
        add("notFoundFiles", not_exists_files, false, false, false);
        add("errFiles", err_files, false, false, true);
        // Walks the sections that have at least one comparable name, which with this fixture is
        // all four. Entries containing a backslash followed by x are left out of the report's
        // side, to match the names skipped above.
        for (auto &[name, entries] : want) {
            std::set<QString> got;
            for (const QString &entry : sections[name])
                if (!entry.contains(QLatin1String("\\x")))
                    got.insert(entry);
            QCOMPARE(got, entries);
        }
        // Makes up for the skipped name: the section must still hold as many entries as the result
        // list, five here, so a dropped non-UTF-8 file would be noticed.
        QCOMPARE(sections["intOKFiles"].size(), OK_files.size());

        // The HTML report: a real HTML parser finds the markup-laden name as text.
        QProcess xmllint;
        xmllint.start("xmllint", { "--html", "--noout", out.path() + "/report.html" });
        // A machine without xmllint fails to start it, and the test then warns instead of failing.
        if (xmllint.waitForStarted() && xmllint.waitForFinished()) {
            QCOMPARE(xmllint.exitCode(), 0);
            QProcess cells;
            cells.start(
                "xmllint", { "--html", "--xpath", "//table[1]//td/text()", out.path() + "/report.html" });
            QVERIFY(cells.waitForFinished());
            const QByteArray tds = cells.readAllStandardOutput();
            // The raw report must not contain the name unescaped. The extracted cell text is
            // accepted in either form, since the tool may print text nodes escaped or plain.
            QVERIFY(!readAll(out.path() + "/report.html").contains("a&b<c>"));
            QVERIFY(tds.contains("a&amp;b&lt;c&gt;") || tds.contains("a&b<c>"));
        } else {
            qWarning("xmllint not available; HTML left unparsed");
        }
    }

    void declinedConfirmationChangesNothing()
    {
        MainWindow w(nullptr);
        prepareWindow(w);
        // With force off and no kind of report chosen, Start has to ask before it goes on.
        w.ui->forceCheckBox->setChecked(false);
        w.ui->txtCheckBox->setChecked(false);
        w.ui->htmlCheckBox->setChecked(false);
        w.ui->xmlCheckBox->setChecked(false);
        // Records of an earlier test may still be loaded, so the count is compared with its value
        // before the click and not with zero.
        const size_t recordsBefore = files.size();
        // Must exist before the click, which does not return until the question has been answered.
        MessageBoxAnswerer box(QMessageBox::Abort);
        QTest::mouseClick(w.ui->startToolButton, Qt::LeftButton);
        QCOMPARE(box.texts(), QStringList { QStringLiteral("No reports will be generated\n Continue?") });
        QCOMPARE(box.icons().front(), QMessageBox::Question);
        QCOMPARE(w.statusLabel->text(), QString());
        QCOMPARE(w.ui->tabWidget->currentIndex(), 0);
        QVERIFY(!w.ui->tabWidget->isTabEnabled(1));
        QCOMPARE(files.size(), recordsBefore);
        QVERIFY(!w.timer.isActive());
    }

    void missingListEndsTheRunIdle()
    {
        MainWindow w(nullptr);
        prepareWindow(w);
        QTemporaryDir empty;
        // Replaces the directory set by prepareWindow with one that has no gostsums.txt, so
        // opening the list fails.
        w.ui->mediaLineEdit->setText(empty.path());
        MessageBoxAnswerer box;
        QTest::mouseClick(w.ui->startToolButton, Qt::LeftButton);
        QCOMPARE(box.texts(), QStringList { QStringLiteral("Check failed: cant open list of files") });
        QCOMPARE(box.icons().front(), QMessageBox::Critical);
        QCOMPARE(w.statusLabel->text(), QStringLiteral("Check failed: cant open list of files"));
        QCOMPARE(w.tableModel.rowCount(), 0);
        verifyIdle(w);
    }

    void failingUnmountEndsTheRunAfterLoading()
    {
        // mount succeeds, umount fails: the list is read, the table stays empty.
        QTemporaryDir bin;
        QVERIFY(writeFile(bin.path() + "/mount", "#!/bin/sh\nexit 0\n", 0700));
        QVERIFY(writeFile(bin.path() + "/umount", "#!/bin/sh\necho 'target is busy' >&2\nexit 32\n", 0700));
        const QByteArray oldPath = qgetenv("PATH");
        // Put in front of the old PATH, so these scripts are found before the system's mount and
        // umount, while other programs can still be found.
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + oldPath);

        MainWindow w(nullptr);
        prepareWindow(w);
        w.ui->mountCheckBox->setChecked(true);
        MessageBoxAnswerer box;
        QTest::mouseClick(w.ui->startToolButton, Qt::LeftButton);
        // Restored before the first check: a failing comparison returns from the test at once and
        // would otherwise leave the fake commands in place for the tests that follow.
        qputenv("PATH", oldPath);

        // The box carries what umount wrote to standard error after the short message; the status
        // label shows the short message alone.
        QCOMPARE(box.texts(),
            QStringList { QStringLiteral("Check failed: error umount media\ntarget is busy\n") });
        QCOMPARE(w.statusLabel->text(), QStringLiteral("Check failed: error umount media"));
        QCOMPARE(files.size(), expected.size()); // loaded before the unmount failed
        QCOMPARE(w.tableModel.rowCount(), 0);
        verifyIdle(w);
    }

    void abortDuringVerification()
    {
        // One large file keeps a worker busy long enough to abort it.
        QTemporaryDir big;
        const QByteArray bigPath = QFile::encodeName(big.path()) + "/big";
        {
            QFile f(QFile::decodeName(bigPath));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The cast comes before the shift because 8 << 30 is 8,589,934,592 bytes, too much for
            // a 32-bit int. The enclosing block closes the file before the run opens it.
            QVERIFY(f.resize(qint64(8) << 30)); // sparse: reading it costs no disk
        }
        QTemporaryDir bigMedia;
        {
            QFile list(bigMedia.path() + "/gostsums.txt");
            QVERIFY(list.open(QIODevice::WriteOnly));
            // One space before the path here, two in writeList; the record count checked at the
            // end shows that this form is read as well.
            list.write(QByteArray(64, '0') + " " + bigPath + "\n");
        }
        MainWindow w(nullptr);
        prepareWindow(w);
        w.ui->mediaLineEdit->setText(bigMedia.path());
        // Clears the reports an earlier test left in the shared directory, so whatever is found
        // there after the abort was written by this run.
        for (const char *name : { "/report.txt", "/report.html", "/report.xml" })
            QFile::remove(out.path() + name);

        QAbstractButton *abortButton = w.ui->abortButtonBox->button(QDialogButtonBox::Abort);
        QVERIFY(abortButton);
        // Polls from inside the run's nested event loops; never blocks them.
        bool clickedTwice = false;
        int verifyingTicks = 0;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The counter moves only while the label shows verification, because the first
            // condition short-circuits. Ticks one to nine return and the tenth goes on, so the
            // abort comes after roughly 200 ms of real work and not at the first moment of the
            // phase.
            if (w.statusLabel->text() != QLatin1String("Verifying integrity...") || ++verifyingTicks < 10)
                return;
            poll.stop();
            QTest::mouseClick(abortButton, Qt::LeftButton);
            QCOMPARE(w.statusLabel->text(), QStringLiteral("Check terminating..."));
            QVERIFY(!w.ui->abortButtonBox->isEnabled());
            QTest::mouseClick(abortButton, Qt::LeftButton); // disabled: nothing happens
            QCOMPARE(w.statusLabel->text(), QStringLiteral("Check terminating..."));
            clickedTwice = true;
        });
        // Has to start before the click below, which does not return until the run is over.
        poll.start();
        QTest::mouseClick(w.ui->startToolButton, Qt::LeftButton);
        // A failed comparison in the timer's lambda leaves only the lambda. This flag is set on
        // its last line, so it also shows that the abort took place at all.
        QVERIFY(clickedTwice);

        QCOMPARE(w.statusLabel->text(), QStringLiteral("Verifycation aborted by user"));
        verifyIdle(w);
        QCOMPARE(files.size(), size_t(1));
        // The interrupted record keeps its in-progress state and is put in none of the result
        // lists, so an aborted file is not mistaken for a checked one.
        QCOMPARE(files.front()->state.load(), int(StateVerifying));
        QVERIFY(OK_files.empty() && int_err_files.empty() && not_exists_files.empty() && err_files.empty());
        for (const char *name : { "/report.txt", "/report.html", "/report.xml" })
            QVERIFY(!QFile::exists(out.path() + name));
        QCOMPARE(QDir(out.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // Start with the space bar; the run takes the focus away from the Start
    // button it disables, to Abort, so that the space bar stops the run too.
    void keyboardStartsAndAborts()
    {
        QTemporaryDir big;
        const QByteArray bigPath = QFile::encodeName(big.path()) + "/big";
        QVERIFY(makeSparseFile(bigPath, qint64(8) << 30));
        QTemporaryDir bigMedia;
        QVERIFY(writeFile(QFile::encodeName(bigMedia.path()) + "/gostsums.txt",
            QByteArray(64, '0') + " " + bigPath + "\n"));
        MainWindow w(nullptr);
        prepareRun(w, bigMedia.path(), QString());
        w.ui->tabWidget->setCurrentIndex(0);
        w.show();
        // Focus is reported only for the active window, so the window must be shown and active
        // before focusWidget can be relied on.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.ui->startToolButton->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.ui->startToolButton));

        QWidget *focusedDuringRun = nullptr;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (w.statusLabel->text() != QLatin1String("Verifying integrity..."))
                return;
            poll.stop();
            // Noted before the key press, because ending the run moves the focus again.
            focusedDuringRun = QApplication::focusWidget();
            // With no focused widget there is nothing to send the key to; the run then goes on to
            // its end and the comparison after it fails on the null pointer.
            if (focusedDuringRun)
                QTest::keyClick(focusedDuringRun, Qt::Key_Space);
        });
        poll.start(20);
        QTest::keyClick(w.ui->startToolButton, Qt::Key_Space); // returns when the run has ended
        QCOMPARE(
            focusedDuringRun, static_cast<QWidget *>(w.ui->abortButtonBox->button(QDialogButtonBox::Abort)));
        QCOMPARE(w.statusLabel->text(), QStringLiteral("Verifycation aborted by user"));
        // The focus must come back to Start once the run is over, so that the space bar can start
        // another one.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.ui->startToolButton));
        w.tableModel.setFileList(nullptr);
    }
};

// Supplies the QApplication that the widgets need; the guiless variant would not do here.
QTEST_MAIN(WholeRunTest)
#include "tst_wholerun.moc"
