// Reports land where fopen(path, "w") would put them, and only where the user may
// write: a link at the path is followed and stays, a report the user may not write
// fails and stays as it was, a writable one in a directory the user cannot write is
// written in place. Where a temporary file beside the report can be used, a finished
// report replaces it in one step, keeping the replaced file's mode and owner, and
// every failure (missing or read-only directory, full file system, a directory in the
// way, a swapped temporary file) and every cancel leaves it as it was and no temporary
// file behind. Device nodes, FIFOs, hard-linked reports and reports with an access
// ACL are written into and stay what they are.

#include "reportfixture.h"

#include "reports/reports.h"

#include <QTemporaryDir>
#include <QtTest>

#include "engine/system/replacingfile.h"
#include "engine/system/threadwake.h"
#include "support/hangguard.h"

#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <linux/fs.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace
{

using Writer = int (*)(const char *, const CancelFlag *);

// Each test that loops over the report formats runs the same checks on a row of this type. The
// ending is compared with endsWith, so a report cut short fails even where the writer returned 0.
struct WriterKind {
    const char *name;
    Writer writer;
    const char *ending; // last bytes of a complete report
};

// The order matters to reportThatCannotBeRenamedIsWrittenInPlace, which indexes rows 0 to 2 and
// keeps a result for each. A fourth row needs a larger result array and loop bound there.
const WriterKind writerKinds[] = {
    { "text", writeTextReport, "" },
    { "html", writeHtmlReport, "</table></body></html>" },
    { "xml", writeXmlReport, "</report>" },
};

// It has static storage, so the pointers passed to the fixtures stay valid for the whole run.
const QByteArray sum(64, 'a');

// One record for each of four states. The tests look for /bin/unreadable, the last one added, to
// see that a report got as far as the end of the list.
void fillSmall(ResultFixture &fixture)
{
    fixture.add("/bin/intact", { sum.constData() }, StateIntact);
    fixture.add("/bin/modified", { sum.constData() }, StateModified, sum.constData());
    fixture.add("/bin/missing", { sum.constData() }, StateNotFound);
    fixture.add("/bin/unreadable", { sum.constData() }, StateError, nullptr, EACCES);
}

// Large enough that none of the three reports fits into 64 KiB.
void fillLarge(ResultFixture &fixture, int count)
{
    // With a count of 2000 the names alone come to 116,890 bytes: a 55-byte prefix each, plus
    // 6,890 digits. That is more than the 64 KiB of the small tmpfs and of a default pipe.
    for (int i = 0; i < count; ++i) {
        QByteArray name = "/usr/share/some/rather/long/directory/name/file-number-" + QByteArray::number(i);
        // The states take turns, so record 5 gets StateIntact + 1. This relies on the four states
        // having consecutive values from StateIntact on.
        fixture.add(name, { sum.constData() }, IFIState(StateIntact + i % 4), sum.constData(), EACCES);
    }
}

// The result is a temporary in most calls, so constData() on it may be used only within the same
// full expression. Tests that need the pointer longer keep the array in a variable first.
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// lstat describes a link itself, not what it leads to. A path that does not exist gives st_mode 0,
// for which S_ISREG and S_ISFIFO are both false.
struct stat statOf(const QString &path)
{
    struct stat st = {};
    if (lstat(encoded(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

// Everything a FIFO's read end holds once its writers are gone.
QByteArray drain(int fd)
{
    // The loop ends at end of file or on an error. A non-blocking descriptor also ends it with
    // EAGAIN while a writer is still connected, so such a caller must let the writer finish first.
    // A blocking descriptor waits for the writers to close.
    QByteArray content;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, int(n));
    return content;
}

// With a null set, pthread_sigmask ignores its first argument and only reports the calling
// thread's mask, so the check changes nothing.
bool sigpipeBlocked()
{
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

// A signal stays pending only while it is blocked. A SIGPIPE found here would therefore be
// delivered, and by default end the process, as soon as the mask is lifted.
bool sigpipePending()
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

// Another user's ids for the ownership cases (root only).
const uid_t otherUser = 4242;
// Neither number needs an account: chown and an ACL entry take bare ids.
const gid_t otherGroup = 4343;

// readlink adds no terminating NUL, so the returned length sets the size of the result. A missing
// path or one that is not a link gives an empty array, which cannot match a link's real text.
QByteArray linkText(const QString &link)
{
    char text[PATH_MAX] = {};
    const ssize_t length = readlink(encoded(link).constData(), text, sizeof text - 1);
    return length > 0 ? QByteArray(text, int(length)) : QByteArray();
}

// The mask can be read only by setting it, so it is 0 for a moment and then put back. It belongs
// to the whole process: a file another thread makes in between would get unmasked permissions.
mode_t currentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The user other than root whom the permission cases are about: nobody when this
// process is root, else this process's own user.
struct TestUser {
    uid_t uid;
    gid_t gid;
};

TestUser testUser()
{
    if (geteuid() != 0)
        return { geteuid(), getegid() };
    // getpwnam returns a pointer to storage that later lookups may overwrite, so the ids are
    // copied out at once. A system without that account gets 65534 for both.
    const passwd *nobody = getpwnam("nobody");
    return nobody ? TestUser { nobody->pw_uid, nobody->pw_gid } : TestUser { 65534, 65534 };
}

// errno has to travel with the result, because the caller may be in another process. Two plain
// integers can go through a pipe as raw bytes. Results of -100 and below mean that the helper
// itself failed; they cannot be mistaken for a writer's 0, -1 or -2.
struct Outcome {
    int result;
    int error;
};

// Runs write as the test user: in a child process that drops root for that user, or
// here when this process is not root.
Outcome asTestUser(const std::function<int()> &write)
{
    if (geteuid() != 0) {
        errno = 0;
        const int result = write();
        return { result, errno };
    }
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        return { -100, errno };
    // The user is looked up before the fork, so the child needs no user database between fork and
    // dropping root.
    const TestUser user = testUser();
    const pid_t child = fork();
    if (child == 0) {
        Outcome outcome { -101, 0 };
        // The groups go first and the user id last, since after setuid the process may no longer
        // change its groups. As root, setuid sets the real, effective and saved ids, so there is
        // no way back. If a step fails, write is not run and -101 goes back with that step's
        // errno.
        if (setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0) {
            errno = 0;
            outcome.result = write();
        }
        // errno is taken before the pipe is written to, which could change it.
        outcome.error = errno;
        (void)!::write(channel[1], &outcome, sizeof outcome);
        // _exit runs no destructors and no exit handlers. A normal return would let the child's
        // copies of the test's objects clean up, and its QTemporaryDir would try to remove the
        // directory the parent still checks.
        _exit(0);
    }
    ::close(channel[1]);
    // The parent's write end is closed by now. A child that dies without an answer therefore gives
    // end of file, a short read and the result -103, where an open write end would leave the
    // parent waiting for ever.
    Outcome outcome { -102, 0 };
    if (child < 0 || read(channel[0], &outcome, sizeof outcome) != ssize_t(sizeof outcome))
        outcome = { -103, errno };
    ::close(channel[0]);
    // After a failed fork child is -1, and waitpid(-1) would wait for any child of this process.
    if (child > 0)
        waitpid(child, nullptr, 0);
    return outcome;
}

// An access ACL that also lets otherUser write: user::rw- user:otherUser:rw-
// group::r-- mask::rw- other::---, in the kernel's xattr form.
QByteArray aclWithOtherWriter()
{
    // The members have the sizes of one stored entry: 2 + 2 + 4 = 8 bytes. The whole attribute is
    // a 4-byte version and five entries, 44 bytes.
    struct Entry {
        quint16 tag, perm;
        quint32 id;
    };
    // The kernel accepts the entries only in this order. Entries that name no user carry -1 as
    // their id. The mask must include write as well, because it limits what the named user's entry
    // really grants.
    const Entry entries[] = {
        { 0x01, 6, quint32(-1) },
        { 0x02, 6, otherUser },
        { 0x04, 4, quint32(-1) },
        { 0x10, 6, quint32(-1) },
        { 0x20, 0, quint32(-1) },
    };
    QByteArray blob;
    const quint32 version = 2;
    blob.append(reinterpret_cast<const char *>(&version), sizeof version);
    for (const Entry &entry : entries) {
        blob.append(reinterpret_cast<const char *>(&entry.tag), 2);
        blob.append(reinterpret_cast<const char *>(&entry.perm), 2);
        blob.append(reinterpret_cast<const char *>(&entry.id), 4);
    }
    return blob;
}

} // namespace

// Qt Test runs initTestCase first and then the slots in the order declared, and a slot with a
// _data partner once for each row. The tests build their own directories and fixtures, but umask,
// working directory, locale and signal mask belong to the process, so a test that changes one of
// the first two puts it back before its checks.
class TestReportFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void replacesTargetCompletely();
    void linkAtTheTargetIsFollowed_data();
    void linkAtTheTargetIsFollowed();
    void writesOnlyWhereTheUserMay_data();
    void writesOnlyWhereTheUserMay();
    void longestFileNameStillWorks();
    void newReportGetsDefaultPermissions();
    void failureKeepsTargetAndLeavesNoTemporary_data();
    void failureKeepsTargetAndLeavesNoTemporary();
    void cancelBeforeStart();
    void cancelWhileWriting();
    void failedReportDoesNotStopTheOthers();
    void samePathForTwoKindsHoldsTheLater();
    void relativePathUsesWorkingDirectory();
    void specialTargetIsWrittenInto_data();
    void specialTargetIsWrittenInto();
    void fifoReaderThatGoesAwayIsAFailure();
    void cancelEndsAWriteBlockedOnAStalledReader();
    void replacementKeepsModeAndOwner_data();
    void replacementKeepsModeAndOwner();
    void hardLinkedReportIsWrittenInPlace();
    void reportWithAnAccessAclIsWrittenInPlace();
    void renamedReportGetsTheReportAsFopenWould();
    void newReportWhoseNameAnotherWriterMade();
    void replacementKeepsExtendedAttributes();
    void fifoReportWaitsForItsReader();
    void descriptorPathIsWrittenThrough();
    void reportThatCannotBeRenamedIsWrittenInPlace_data();
    void reportThatCannotBeRenamedIsWrittenInPlace();
    void newReportAtTheLongestPath();
    void killedWriterLeavesNoFile();
};

void TestReportFile::initTestCase()
{
    // writesOnlyWhereTheUserMay compares strerror's text with the English "Permission denied",
    // which another locale could translate.
    setlocale(LC_ALL, "C");
}

void TestReportFile::replacesTargetCompletely()
{
    // The writers are given a path and a flag but no records. What they report comes from the
    // fixture, which must therefore be filled before they are called.
    ResultFixture fixture;
    fillSmall(fixture);
    for (const WriterKind &kind : writerKinds) {
        // A fresh directory for each kind makes every writer meet the 100,000-byte old report, not
        // the short one the previous writer left.
        QTemporaryDir dir;
        QString target = dir.filePath("report");
        // An old report that is longer than the new one must not leave a tail behind.
        QVERIFY(writeFile(target, QByteArray(100000, 'x')));
        QCOMPARE(kind.writer(encoded(target).constData(), nullptr), 0);
        QByteArray content = readAll(target);
        // This looks for 51 x's in a row. Single x's may occur in a real report, but a run that
        // long can only be left over from the old content.
        QVERIFY2(!content.contains('x' + QByteArray(50, 'x')), kind.name);
        QVERIFY2(content.endsWith(kind.ending), kind.name);
        QVERIFY2(content.contains("/bin/unreadable"), kind.name);
        QCOMPARE(entriesOf(dir.path()), QStringList { "report" });
    }
}

void TestReportFile::linkAtTheTargetIsFollowed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("absolute link to a report elsewhere") << "absolute";
    QTest::newRow("relative link to a relative link") << "chain";
    QTest::newRow("link to a report not written yet") << "dangling";
}

void TestReportFile::linkAtTheTargetIsFollowed()
{
    QFETCH(QString, kind);
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("links"));
    QVERIFY(QDir(dir.path()).mkdir("kept"));
    const QString kept = dir.filePath("kept/report");
    const QString link = dir.filePath("links/report");
    QByteArray text = encoded(kept);
    // 0640 differs from the 0644 that a new file gets under the usual umask of 022, so the mode
    // check below can tell a kept mode from a default one.
    if (kind != "dangling") {
        QVERIFY(writeFile(kept, QByteArray(100000, 'x')));
        QCOMPARE(chmod(encoded(kept).constData(), 0640), 0);
    }
    // Two relative links, each resolved from the directory it is in: links/report leads to
    // ../kept/hop, and hop leads to "report", which means kept/report and not links/report. A
    // writer that resolved the second one from the first link's directory would come back to the
    // link it started from.
    if (kind == "chain") {
        QCOMPARE(symlink("report", encoded(dir.filePath("kept/hop")).constData()), 0);
        text = "../kept/hop";
    }
    QCOMPARE(symlink(text.constData(), encoded(link).constData()), 0);
    const QStringList keptEntries
        = kind == "chain" ? QStringList { "hop", "report" } : QStringList { "report" };

    for (const WriterKind &writer : writerKinds) {
        QCOMPARE(writer.writer(encoded(link).constData(), nullptr), 0);
        // The link must still be a link with the same text. A rename onto the path as given would
        // have put a regular file in its place.
        QCOMPARE(linkText(link), text);
        const QByteArray content = readAll(kept);
        QVERIFY2(!content.contains('x' + QByteArray(50, 'x')), writer.name);
        QVERIFY2(content.endsWith(writer.ending), writer.name);
        QVERIFY2(content.contains("/bin/unreadable"), writer.name);
        const struct stat written = statOf(kept);
        QVERIFY(S_ISREG(written.st_mode));
        // For the dangling link the first writer makes the report, with 0644 under umask 022 for
        // example. The next two find it there and must keep that mode.
        QCOMPARE(int(written.st_mode & 07777), kind == "dangling" ? int(0666 & ~currentUmask()) : 0640);
        QCOMPARE(entriesOf(dir.filePath("links")), QStringList { "report" });
        QCOMPARE(entriesOf(dir.filePath("kept")), keptEntries);
    }

    // The report the link leads to is replaced whole or not at all.
    const QByteArray previous = readAll(kept);
    // The flag is set before the call, so the writer has to give up with -2 and leave alone the
    // report that the last loop pass wrote.
    CancelFlag cancel(1);
    QCOMPARE(writeTextReport(encoded(link).constData(), &cancel), -2);
    QCOMPARE(readAll(kept), previous);
    QCOMPARE(linkText(link), text);
    QCOMPARE(entriesOf(dir.filePath("kept")), keptEntries);
}

void TestReportFile::writesOnlyWhereTheUserMay_data()
{
    // Who owns the report's directory ("user" can write it, "root" not), who owns the
    // report and its mode (none: no report yet), and what becomes of it.
    QTest::addColumn<QString>("dirOwner");
    QTest::addColumn<QString>("fileOwner");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("error"); // 0: written
    // Says whether the report must keep its inode. Rows with an error do not use it, since the
    // test returns before that check.
    QTest::addColumn<bool>("inPlace");

    QTest::newRow("own report in an own directory") << "user"
                                                    << "user" << 0640 << 0 << false;
    // The directory would allow a rename over this report, but opening it for writing is refused,
    // and that decides.
    QTest::newRow("own read-only report") << "user"
                                          << "user" << 0444 << EACCES << false;
    QTest::newRow("own report in a directory the user cannot write") << "root"
                                                                     << "user" << 0644 << 0 << true;
    QTest::newRow("new report in a directory the user cannot write") << "root"
                                                                     << "" << 0 << EACCES << false;
    // The user could put a new file here but could not give it to root, so only a write into the
    // old file keeps its owner.
    QTest::newRow("root's report the user may write") << "user"
                                                      << "root" << 0666 << 0 << true;
    QTest::newRow("root's report the user may not write") << "user"
                                                          << "root" << 0644 << EACCES << false;
}

void TestReportFile::writesOnlyWhereTheUserMay()
{
    QFETCH(QString, dirOwner);
    QFETCH(QString, fileOwner);
    QFETCH(int, mode);
    QFETCH(int, error);
    QFETCH(bool, inPlace);
    const bool root = geteuid() == 0;
    if (fileOwner == "root" && !root)
        QSKIP("a report of another user is made by root");
    const TestUser user = testUser();
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir top;
    QVERIFY(top.isValid());
    // QTemporaryDir makes its directory accessible to its owner alone. The test user must be able
    // to pass through it to reach the reports directory inside.
    QCOMPARE(chmod(encoded(top.path()).constData(), 0755), 0);
    const QString dir = top.filePath("reports");
    const QString target = dir + "/report";
    const QByteArray previous(100000, 'x');
    QCOMPARE(mkdir(encoded(dir).constData(), 0755), 0);
    if (!fileOwner.isEmpty()) {
        QVERIFY(writeFile(target, previous));
        if (fileOwner == "user")
            QCOMPARE(chown(encoded(target).constData(), user.uid, user.gid), 0);
        // The mode comes after the content, because a process without root's rights could no
        // longer open a 0444 file to fill it.
        QCOMPARE(chmod(encoded(target).constData(), mode_t(mode)), 0);
    }
    // The test user's directory, or one the user cannot write: root's, or when this
    // process is the user, one it took write permission from.
    if (dirOwner == "user")
        QCOMPARE(chown(encoded(dir).constData(), user.uid, user.gid), 0);
    else if (!root)
        QCOMPARE(chmod(encoded(dir).constData(), 0555), 0);
    // For the row without a report this holds st_mode 0. That row ends in an error and does not
    // look at the inode.
    const struct stat before = statOf(target);

    const QByteArray path = encoded(target);
    // As root the lambda runs in a child, so only the outcome comes back through the pipe. What it
    // did to the files is read from disk below.
    const Outcome outcome = asTestUser([&path] { return writeTextReport(path.constData(), nullptr); });
    // Write permission comes back before the first check, since a failing check leaves the
    // function at once and QTemporaryDir could then not empty the directory.
    chmod(encoded(dir).constData(), 0755);

    if (error) {
        QCOMPARE(outcome.result, -1);
        QCOMPARE(outcome.error, error);
        QCOMPARE(QByteArray(strerror(outcome.error)), QByteArray("Permission denied"));
        QCOMPARE(entriesOf(dir), fileOwner.isEmpty() ? QStringList() : QStringList { "report" });
        if (!fileOwner.isEmpty()) {
            // The same inode with the same bytes shows that the report was neither replaced nor
            // truncated before the refusal.
            QCOMPARE(statOf(target).st_ino, before.st_ino);
            QCOMPARE(readAll(target), previous);
        }
        return;
    }
    QCOMPARE(outcome.result, 0);
    const QByteArray content = readAll(target);
    QVERIFY(!content.contains('x' + QByteArray(50, 'x')));
    QVERIFY(content.contains("/bin/unreadable"));
    const struct stat after = statOf(target);
    // This checks both directions: a report that had to be written in place must not get a new
    // inode, and one that could be replaced must not keep the old one.
    QCOMPARE(after.st_ino == before.st_ino, inPlace);
    QCOMPARE(int(after.st_mode & 07777), mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(entriesOf(dir), QStringList { "report" });
}

void TestReportFile::longestFileNameStillWorks()
{
    // The temporary name is built from the target's; it must stay within NAME_MAX too.
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    // 255 bytes is NAME_MAX on Linux, and an ASCII letter takes one byte in the encoded name.
    // Anything appended to this name would make the system call fail with ENAMETOOLONG.
    const QString name(255, QChar('n'));
    QCOMPARE(writeXmlReport(encoded(dir.filePath(name)).constData()), 0);
    QCOMPARE(entriesOf(dir.path()), QStringList { name });
}

void TestReportFile::newReportGetsDefaultPermissions()
{
    ResultFixture fixture;
    QTemporaryDir dir;
    const mode_t masks[] = { 022, 077, 002 };
    for (mode_t mask : masks) {
        // The mask is written as three octal digits, so 022 gives report-022. Each mask has its
        // own new file; an existing one would keep its old mode and show nothing about the umask.
        QString target = dir.filePath(QString("report-%1").arg(mask, 3, 8, QChar('0')));
        mode_t previous = umask(mask);
        int result = writeTextReport(encoded(target).constData());
        // The umask is restored before the first check, because a failing QCOMPARE returns from
        // the function and would leave the changed mask to the tests after it.
        umask(previous);
        QCOMPARE(result, 0);
        struct stat st;
        QCOMPARE(stat(encoded(target).constData(), &st), 0);
        // For example, 022 gives 0644, 077 gives 0600 and 002 gives 0664.
        QCOMPARE(st.st_mode & 07777, 0666 & ~mask);
    }
}

void TestReportFile::failureKeepsTargetAndLeavesNoTemporary_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("empty path") << "empty";
    QTest::newRow("missing directory") << "missing";
    QTest::newRow("directory in the way") << "directory";
    QTest::newRow("trailing slash") << "slash";
    QTest::newRow("read-only directory") << "readonly";
    QTest::newRow("full file system") << "full";
}

void TestReportFile::failureKeepsTargetAndLeavesNoTemporary()
{
    QFETCH(QString, kind);
    ResultFixture fixture;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray previous = "previous report\n";
    QString target = dir.filePath("report");
    QString watched = dir.path(); // the directory that must hold no temporary file
    int expectedError = 0;
    // Declared after dir, so it is destroyed first, while the directory it is mounted on still
    // exists.
    std::unique_ptr<TmpfsMount> mount;

    if (kind == "empty") {
        fillSmall(fixture);
        target.clear();
        expectedError = ENOENT;
    } else if (kind == "missing") {
        fillSmall(fixture);
        target = dir.filePath("no/such/dir/report");
        expectedError = ENOENT;
    } else if (kind == "directory") {
        fillSmall(fixture);
        QVERIFY(QDir(dir.path()).mkdir("report"));
        expectedError = EISDIR;
    } else if (kind == "slash") {
        fillSmall(fixture);
        QVERIFY(QDir(dir.path()).mkdir("report"));
        // The path now ends in "report/" and names the directory made above, so there is no file
        // name left to write to.
        target += "/";
        expectedError = EISDIR;
    } else if (kind == "readonly") {
        fillSmall(fixture);
        QVERIFY(writeFile(target, previous));
        if (geteuid() == 0) {
            // Root passes over mode bits, so the directory is a file system mounted read-only.
            mount.reset(new TmpfsMount(dir.path(), "size=64k,mode=0755"));
            if (!mount->mounted())
                QSKIP(qPrintable("cannot mount a tmpfs: " + mount->why()));
            // The mount hides the report written before it, so another one is needed inside the
            // new file system. It has to be there before the remount, after which nothing can be
            // written.
            QVERIFY(writeFile(target, previous));
            QVERIFY(mount->remountReadOnly());
            expectedError = EROFS;
        } else {
            // A report already there would be written in place, as fopen("w") writes it.
            QVERIFY(QFile::remove(target));
            // The directory can still be listed and entered, which entriesOf needs, but no file
            // can be made in it. With no old report to fall back on, the writer must fail.
            QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            expectedError = EACCES;
        }
    } else if (kind == "full") {
        if (geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root");
        mount.reset(new TmpfsMount(dir.path(), "size=64k,mode=0755"));
        if (!mount->mounted())
            QSKIP(qPrintable("cannot mount a tmpfs: " + mount->why()));
        // The reports are larger than the whole 64 KiB file system, in which the previous report
        // takes some room as well, so space runs out during the writing and not at the open.
        fillLarge(fixture, 2000);
        QVERIFY(writeFile(target, previous));
        expectedError = ENOSPC;
    }
    // Worked out after the setup, so it describes the file system now mounted. A directory in the
    // way does not count, and the row without root's rights has removed its report; neither has
    // content to compare.
    bool hadTarget = !target.isEmpty() && QFileInfo(target).isFile();
    QStringList entriesBefore = entriesOf(watched);

    for (const WriterKind &writer : writerKinds) {
        // errno is cleared so that the value compared below can only come from this call and not
        // from the setup or an earlier writer.
        errno = 0;
        QCOMPARE(writer.writer(encoded(target).constData(), nullptr), -1);
        QCOMPARE(errno, expectedError);
        QCOMPARE(entriesOf(watched), entriesBefore);
        if (hadTarget)
            QCOMPARE(readAll(target), previous);
    }
    if (kind == "readonly" && geteuid() != 0)
        QFile::setPermissions(
            dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestReportFile::cancelBeforeStart()
{
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    QString target = dir.filePath("report");
    QVERIFY(writeFile(target, "previous\n"));
    CancelFlag cancel(1);
    for (const WriterKind &kind : writerKinds) {
        errno = 0;
        QCOMPARE(kind.writer(encoded(target).constData(), &cancel), -2);
        // -2 with ECANCELED sets a cancel apart from a failure, which gives -1 with the error that
        // caused it.
        QCOMPARE(errno, ECANCELED);
        QCOMPARE(readAll(target), QByteArray("previous\n"));
        QCOMPARE(entriesOf(dir.path()), QStringList { "report" });
    }
}

void TestReportFile::cancelWhileWriting()
{
    ResultFixture fixture;
    // So many records keep the writer busy long enough for the loop below to see the file grow and
    // cancel in the middle.
    fillLarge(fixture, 400000);
    QTemporaryDir dir;
    QString target = dir.filePath("report");
    QVERIFY(writeFile(target, "previous\n"));
    for (const WriterKind &kind : writerKinds) {
        CancelFlag cancel(0);
        // It starts at 1, which is none of the writers' results 0, -1 and -2, so it also tells the
        // loop below that the writer is still running.
        std::atomic<int> result { 1 };
        std::thread writer([&] { result = kind.writer(encoded(target).constData(), &cancel); });
        // Cancel once records are being written: the new file has grown past the
        // stream buffer that the fixed head fits in.
        QElapsedTimer clock;
        clock.start();
        bool seenGrowing = false;
        // The loop ends when the file has grown, when the writer returns early, or after 20
        // seconds. In the last two cases seenGrowing may still be false, and the check after the
        // join reports it.
        while (result == 1 && !seenGrowing && clock.elapsed() < 20000)
            seenGrowing = unnamedReportBytes(dir.path()) > 0;
        cancel.store(1);
        // The thread is joined before any check: a failing one returns from the function, and
        // destroying a std::thread that can still be joined ends the process.
        writer.join();
        QVERIFY2(seenGrowing, kind.name);
        QCOMPARE(int(result), -2);
        QCOMPARE(readAll(target), QByteArray("previous\n"));
        QCOMPARE(entriesOf(dir.path()), QStringList { "report" });
    }
}

void TestReportFile::failedReportDoesNotStopTheOthers()
{
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    // The first and the last report fail and the middle one can be written. This shows both that
    // the work goes on after a failure and that a success does not hide one.
    QByteArray missing = encoded(dir.filePath("missing/report.txt"));
    QByteArray html = encoded(dir.filePath("report.html"));
    QByteArray inTheWay = encoded(dir.filePath("report.xml"));
    QVERIFY(QDir(dir.path()).mkdir("report.xml"));

    std::vector<ReportFailure> failures;
    QCOMPARE(
        writeReports(chosenReports(missing.constData(), html.constData(), inTheWay.constData()), failures),
        -1);
    // Both failures are listed, in the order the reports were written: text, then XML. Each has
    // its own error, so a caller can name the path and the reason for every one.
    QCOMPARE(failures.size(), size_t(2));
    QCOMPARE(QByteArray::fromStdString(failures[0].path), missing);
    QCOMPARE(failures[0].error, ENOENT);
    QCOMPARE(failures[0].kind, ReportKindText);
    QCOMPARE(QByteArray::fromStdString(failures[1].path), inTheWay);
    QCOMPARE(failures[1].kind, ReportKindXml);
    QCOMPARE(failures[1].error, EISDIR);
    QVERIFY(readAll(html).endsWith("</body></html>"));
    QCOMPARE(entriesOf(dir.path()), QStringList({ "report.html", "report.xml" }));

    // No report chosen: nothing written, nothing failed.
    failures.clear();
    QCOMPARE(writeReports({}, failures), 0);
    QVERIFY(failures.empty());
}

void TestReportFile::samePathForTwoKindsHoldsTheLater()
{
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    QByteArray path = encoded(dir.filePath("report"));
    std::vector<ReportFailure> failures;
    // Text is written before HTML, and HTML before XML. Here HTML replaces the text report; in the
    // second call XML replaces the HTML one. Neither counts as a failure.
    QCOMPARE(writeReports(chosenReports(path.constData(), path.constData(), nullptr), failures), 0);
    QVERIFY(readAll(path).startsWith("<html>"));
    QCOMPARE(writeReports(chosenReports(nullptr, path.constData(), path.constData()), failures), 0);
    QVERIFY(readAll(path).startsWith("<?xml"));
    QCOMPARE(entriesOf(dir.path()), QStringList { "report" });
}

void TestReportFile::relativePathUsesWorkingDirectory()
{
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    int bare = writeTextReport("bare.txt");
    // If the directory cannot be made, -3 takes the place of the writer's result. No check can run
    // here, because a failing one would return before the working directory is put back.
    int nested = (QDir().mkdir("sub") ? writeXmlReport("sub/nested.xml") : -3);
    QDir::setCurrent(previous);
    QCOMPARE(bare, 0);
    QCOMPARE(nested, 0);
    QVERIFY(readAll(dir.filePath("bare.txt")).contains("/bin/missing\n"));
    QVERIFY(readAll(dir.filePath("sub/nested.xml")).endsWith("</report>"));
    QCOMPARE(entriesOf(dir.path()), QStringList({ "bare.txt", "sub" }));
    QCOMPARE(entriesOf(dir.filePath("sub")), QStringList { "nested.xml" });
}

void TestReportFile::specialTargetIsWrittenInto_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("error");
    QTest::newRow("null device") << "null" << 0 << 0;
    QTest::newRow("full device") << "full" << -1 << ENOSPC;
    QTest::newRow("FIFO with a reader") << "reader" << 0 << 0;
    // Opening a socket's path like a file gives ENXIO. The error must reach the caller, and the
    // socket must not be replaced by a report.
    QTest::newRow("socket") << "socket" << -1 << ENXIO;
}

void TestReportFile::specialTargetIsWrittenInto()
{
    QFETCH(QString, kind);
    QFETCH(int, result);
    QFETCH(int, error);
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("report");
    const QByteArray path = encoded(target);
    int socketFd = -1;

    if (kind == "null" || kind == "full") {
        struct statvfs fs;
        QCOMPARE(statvfs(encoded(dir.path()).constData(), &fs), 0);
        // On a nodev file system mknod can work while opening the node fails, which would look
        // like a writer's error.
        if (fs.f_flag & ST_NODEV)
            QSKIP("the temporary directory's file system ignores device nodes");
        // Copies of /dev/null and /dev/full, made here.
        if (mknod(path.constData(), S_IFCHR | 0666, makedev(1, kind == "null" ? 3 : 7)) != 0)
            QSKIP(qPrintable("cannot make a device node: " + QString::fromLocal8Bit(strerror(errno))));
    } else if (kind == "socket") {
        socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(socketFd >= 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The comparison is strict because strcpy also copies the terminating NUL, which needs the
        // one byte more.
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        strcpy(address.sun_path, path.constData());
        // bind makes the socket's node at the path. Closing the descriptor later does not remove
        // it; that is left to the temporary directory.
        QCOMPARE(bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    } else {
        QCOMPARE(mkfifo(path.constData(), 0644), 0);
    }
    const struct stat before = statOf(target);

    for (const WriterKind &writer : writerKinds) {
        // The read end is open before the writer comes and is read once it has gone;
        // the small report fits into the pipe.
        const int readEnd
            = kind == "reader" ? ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        // Opened with O_NONBLOCK, the read end is there at once although no writer has come yet. A
        // blocking open would wait here for a writer that this same thread starts only afterwards.
        QVERIFY(kind != "reader" || readEnd >= 0);
        errno = 0;
        const int written = writer.writer(path.constData(), nullptr);
        // Saved at once, since reading and closing the pipe below may change errno.
        const int writeError = errno;
        const QByteArray received = readEnd >= 0 ? drain(readEnd) : QByteArray();
        if (readEnd >= 0)
            ::close(readEnd);

        QVERIFY2(written == result, writer.name);
        if (result != 0)
            QVERIFY2(
                writeError == error, qPrintable(QString("%1: %2").arg(writer.name, strerror(writeError))));
        if (kind == "reader") {
            QVERIFY2(received.contains("/bin/unreadable"), writer.name);
            QVERIFY2(received.endsWith(writer.ending), writer.name);
        }
        // The node is the one that was there, and nothing was left beside it.
        const struct stat after = statOf(target);
        // st_mode holds the file type as well as the permissions, so this would also catch a
        // regular file put in the node's place.
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_rdev, before.st_rdev);
        QCOMPARE(entriesOf(dir.path()), QStringList { "report" });
    }
    if (socketFd >= 0)
        ::close(socketFd);
}

void TestReportFile::fifoReaderThatGoesAwayIsAFailure()
{
    ResultFixture fixture;
    fillLarge(fixture, 2000); // far more than a pipe holds
    QTemporaryDir dir;
    const QByteArray path = encoded(dir.filePath("report"));
    QCOMPARE(mkfifo(path.constData(), 0644), 0);
    const int readEnd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(readEnd >= 0);

    // The reader takes one byte of the report and leaves.
    std::atomic<bool> writerDone { false };
    // The reader waits at most 50 ms at a time and looks at writerDone in between. It therefore
    // ends even if the writer fails before sending a byte, and the join below cannot hang on it.
    std::thread reader([&] {
        pollfd wait = { readEnd, POLLIN, 0 };
        while (!writerDone) {
            if (poll(&wait, 1, 50) > 0) {
                char byte;
                // poll also returns when the writer hangs up, and read then gives 0. Only a byte
                // that really came ends the loop here; otherwise writerDone does.
                if (read(readEnd, &byte, 1) == 1)
                    break;
            }
        }
        ::close(readEnd);
    });
    // A SIGPIPE that is blocked beforehand would make the checks after the write meaningless.
    // Unblocked and with its default action, it would kill this process if the writer let it
    // through.
    QVERIFY(!sigpipeBlocked());
    errno = 0;
    const int written = writeTextReport(path.constData());
    const int writeError = errno;
    writerDone = true;
    reader.join();

    QCOMPARE(written, -1);
    // With its only reader gone, a write to the FIFO fails with EPIPE, and the writer must hand
    // that on as its error.
    QCOMPARE(writeError, EPIPE);
    // This process is alive, and the signal neither waits for it nor stays held back.
    QVERIFY(!sigpipePending());
    QVERIFY(!sigpipeBlocked());
    QVERIFY(S_ISFIFO(statOf(dir.filePath("report")).st_mode));
    QCOMPARE(entriesOf(dir.path()), QStringList { "report" });
}

// A reader that opens the FIFO and never reads: the writer blocks once the
// pipe is full, and only the cancel with its wake ends the report.
void TestReportFile::cancelEndsAWriteBlockedOnAStalledReader()
{
    ResultFixture fixture;
    fillLarge(fixture, 2000); // far more than a pipe holds
    QTemporaryDir dir;
    const QByteArray path = encoded(dir.filePath("report"));
    QCOMPARE(mkfifo(path.constData(), 0644), 0);
    const int readEnd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(readEnd >= 0);

    CancelFlag cancel(0);
    std::atomic<bool> done { false };
    // These need not be atomic: the writer thread sets them, and this thread reads them only after
    // the join.
    int written = 0, writeError = 0;
    std::thread writer([&] {
        errno = 0;
        written = writeTextReport(path.constData(), &cancel);
        writeError = errno;
        done = true;
    });
    // The two loops below have no time limit of their own.
    HangGuard guard(60);
    // The pipe is full: the writer waits in write().
    int queued = 0;
    // FIONREAD gives the bytes waiting in the pipe and F_GETPIPE_SZ its capacity, 65,536 by
    // default. Once they are equal, nothing more fits until somebody reads, and nobody does.
    while (ioctl(readEnd, FIONREAD, &queued) == 0 && queued < fcntl(readEnd, F_GETPIPE_SZ))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The report is much larger than the pipe, so a writer that had finished by now would have
    // dropped part of it or given up without a cancel.
    QVERIFY(!done);
    cancel.store(1);
    while (!done) {
        // The wake is repeated every 20 ms until the writer is done, so the test does not depend
        // on a single wake arriving just while the writer is blocked.
        wakeReaders(&cancel);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    writer.join();
    ::close(readEnd);
    QCOMPARE(written, -2);
    QCOMPARE(writeError, ECANCELED);
    QVERIFY(S_ISFIFO(statOf(dir.filePath("report")).st_mode));
}

void TestReportFile::replacementKeepsModeAndOwner_data()
{
    QTest::addColumn<int>("mode");
    // The umask in force while the report is replaced. A mode passed through it would show: 0640
    // under 077 would become 0600.
    QTest::addColumn<int>("mask");
    QTest::newRow("private report, usual umask") << 0600 << 022;
    QTest::newRow("group-readable report, strict umask") << 0640 << 077;
    QTest::newRow("read-only report") << 0444 << 022;
    QTest::newRow("world-readable report, strict umask") << 0644 << 077;
    QTest::newRow("set-user-id report") << 04755 << 022;
    QTest::newRow("set-group-id report without group execute") << 02640 << 022;
}

void TestReportFile::replacementKeepsModeAndOwner()
{
    QFETCH(int, mode);
    QFETCH(int, mask);
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    const QString target = dir.filePath("report");
    QVERIFY(writeFile(target, QByteArray(100000, 'x')));
    const bool root = geteuid() == 0;
    // The check is on the owner's write bit, which only 0444 lacks among these modes. Root may
    // write such a report all the same, so the row runs there.
    if (!root && !(mode & 0200))
        QSKIP("a report its owner may not write is not written unless by root");
    const uid_t owner = root ? otherUser : geteuid();
    const gid_t group = root ? otherGroup : getegid();
    QCOMPARE(chown(encoded(target).constData(), owner, group), 0);
    // The mode is set after the owner, because chown can clear the set-user-id and set-group-id
    // bits that two of the rows are about.
    QCOMPARE(chmod(encoded(target).constData(), mode_t(mode)), 0);
    const ino_t oldInode = statOf(target).st_ino;

    const mode_t previousMask = umask(mode_t(mask));
    ReplacingFile out;
    const bool opened = out.open(encoded(target).constData());
    // Nothing is in the new file yet, it has no name, and it is already what the old
    // one is.
    const struct stat temporary = unnamedReport(dir.path());
    const QStringList whileWriting = entriesOf(dir.path());
    out.write("new report\n");
    const int result = out.finish();
    // The mask covers the open, the write and the finish, and is put back before the first check
    // can leave the function.
    umask(previousMask);

    QVERIFY(opened);
    QCOMPARE(whileWriting, QStringList { "report" });
    QCOMPARE(int(temporary.st_mode & 07777), mode);
    QCOMPARE(temporary.st_uid, owner);
    QCOMPARE(temporary.st_gid, group);
    QCOMPARE(result, 0);
    const struct stat replaced = statOf(target);
    QVERIFY(S_ISREG(replaced.st_mode));
    // A new inode shows that the report was replaced. Without this check a write into the old file
    // would pass the tests for mode and owner as well.
    QVERIFY(replaced.st_ino != oldInode);
    // As a write into the old file leaves it: without CAP_FSETID (not root) a write
    // clears set-user-id, and set-group-id where the group may execute.
    const int written = root ? mode : mode & ~(S_ISUID | ((mode & S_IXGRP) ? S_ISGID : 0));
    // Without root, 04755 becomes 0755, while 02640 stays as it is because its group may not
    // execute.
    QCOMPARE(int(replaced.st_mode & 07777), written);
    QCOMPARE(replaced.st_uid, owner);
    QCOMPARE(replaced.st_gid, group);
    QCOMPARE(readAll(target), QByteArray("new report\n"));
    QCOMPARE(entriesOf(dir.path()), QStringList { "report" });
    if (!root)
        QSKIP("the owner part needs root: it gives the old report to another user");
}

void TestReportFile::hardLinkedReportIsWrittenInPlace()
{
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    const QString target = dir.filePath("report");
    const QString other = dir.filePath("archived");
    QVERIFY(writeFile(target, QByteArray(100000, 'x')));
    QCOMPARE(chmod(encoded(target).constData(), 0600), 0);
    QCOMPARE(link(encoded(target).constData(), encoded(other).constData()), 0);
    const struct stat before = statOf(target);

    for (const WriterKind &kind : writerKinds) {
        QCOMPARE(kind.writer(encoded(target).constData(), nullptr), 0);
        const struct stat after = statOf(target);
        QCOMPARE(after.st_ino, before.st_ino);
        // A rename over the path would leave it with a new inode and one link, and "archived" with
        // the old report. Both names must still lead to one file.
        QCOMPARE(after.st_nlink, nlink_t(2));
        QCOMPARE(after.st_mode, before.st_mode);
        // Read through the other name, so the new content is seen to have arrived in the shared
        // file.
        const QByteArray content = readAll(other);
        QVERIFY2(!content.contains('x' + QByteArray(50, 'x')), kind.name);
        QVERIFY2(content.endsWith(kind.ending), kind.name);
        QVERIFY2(content.contains("/bin/unreadable"), kind.name);
        QCOMPARE(entriesOf(dir.path()), QStringList({ "archived", "report" }));
    }
}

void TestReportFile::reportWithAnAccessAclIsWrittenInPlace()
{
    // A replacement would lose the ACL, and with it another user's right to write.
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    const QString target = dir.filePath("report");
    QVERIFY(writeFile(target, QByteArray(100000, 'x')));
    const QByteArray acl = aclWithOtherWriter();
    if (setxattr(
            encoded(target).constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0)
        != 0)
        QSKIP(qPrintable("cannot give the report an ACL: " + QString::fromLocal8Bit(strerror(errno))));
    // Taken after the ACL is set. The inode is compared below: the same file must still be there,
    // with the ACL attached to it.
    const struct stat before = statOf(target);

    QCOMPARE(writeXmlReport(encoded(target).constData()), 0);
    QCOMPARE(statOf(target).st_ino, before.st_ino);
    QVERIFY(readAll(target).endsWith("</report>"));
    char kept[256];
    QCOMPARE(getxattr(encoded(target).constData(), "system.posix_acl_access", kept, sizeof kept),
        ssize_t(acl.size()));
    QCOMPARE(QByteArray(kept, acl.size()), acl);
}

void TestReportFile::renamedReportGetsTheReportAsFopenWould()
{
    // The report is moved away while it is written and another file takes its name:
    // the report goes into the file that was opened, and the newcomer stays.
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    const QString target = dir.filePath("report");
    QVERIFY(writeFile(target, "previous report\n"));
    // Using ReplacingFile directly lets the test act between open and finish, which a call to one
    // of the writers would not. The order is open, any number of writes, then finish, whose result
    // tells whether the report is in place.
    ReplacingFile out;
    QVERIFY(out.open(encoded(target).constData()));
    QVERIFY(QFile::rename(target, dir.filePath("moved")));
    QVERIFY(writeFile(target, "planted\n"));
    out.write("new report\n");

    QCOMPARE(out.finish(), 0);
    QCOMPARE(readAll(target), QByteArray("planted\n"));
    QCOMPARE(readAll(dir.filePath("moved")), QByteArray("new report\n"));
    QCOMPARE(entriesOf(dir.path()), QStringList({ "moved", "report" }));
}

void TestReportFile::newReportWhoseNameAnotherWriterMade()
{
    // Two writers of one new report (two checks given the same path): the name
    // appears while this one writes. As the later of two fopen writers, it
    // writes over the other's file, and nothing else stays.
    QTemporaryDir dir;
    const QString target = dir.filePath("report");
    ReplacingFile out;
    // There is no report at this point, so the file that takes the name afterwards is one that
    // only finish can meet.
    QVERIFY(out.open(encoded(target).constData()));
    out.write("this report\n");
    QVERIFY(writeFile(target, "the other writer's report\n"));

    QCOMPARE(out.finish(), int(ReportWritten));
    QCOMPARE(readAll(target), QByteArray("this report\n"));
    QCOMPARE(entriesOf(dir.path()), QStringList({ "report" }));
}

void TestReportFile::replacementKeepsExtendedAttributes()
{
    // A replaced report keeps every attribute as truncating it would; a security label
    // too, where this process may set one.
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    const QString target = dir.filePath("report");
    QVERIFY(writeFile(target, QByteArray(100000, 'x')));
    const QByteArray path = encoded(target);
    // One attribute from each of three namespaces. An ordinary user can normally set only the
    // first; the other two need privileges.
    const QList<QPair<QByteArray, QByteArray>> attributes
        = { { "user.origin", "audit" }, { "trusted.level", "2" }, { "security.kavu", "secret" } };
    // Holds the attributes the file system really took from this process. Only these are expected
    // afterwards, so the test runs with whatever part was possible.
    QList<QPair<QByteArray, QByteArray>> set;
    for (const auto &attribute : attributes) {
        if (setxattr(path.constData(), attribute.first.constData(), attribute.second.constData(),
                size_t(attribute.second.size()), 0)
            == 0)
            set << attribute;
    }
    if (set.isEmpty())
        QSKIP("the temporary directory's file system takes no extended attribute");

    // The three writers work on the same report one after another, so the attributes have to
    // survive three replacements in a row.
    for (const WriterKind &kind : writerKinds) {
        QCOMPARE(kind.writer(path.constData(), nullptr), 0);
        QVERIFY2(readAll(target).endsWith(kind.ending), kind.name);
        for (const auto &attribute : set) {
            char value[64] = {};
            const ssize_t length
                = getxattr(path.constData(), attribute.first.constData(), value, sizeof value);
            QVERIFY2(length >= 0, attribute.first.constData());
            QCOMPARE(QByteArray(value, int(length)), attribute.second);
        }
        QCOMPARE(entriesOf(dir.path()), QStringList { "report" });
    }
}

void TestReportFile::fifoReportWaitsForItsReader()
{
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    const QByteArray path = encoded(dir.filePath("report"));
    QCOMPARE(mkfifo(path.constData(), 0644), 0);
    HangGuard guard(60);

    // A reader that comes later gets the whole report.
    std::atomic<bool> done { false };
    int written = 1;
    std::thread writer([&] {
        written = writeTextReport(path.constData());
        done = true;
    });
    // The writer gets 300 ms in which it could wrongly finish or fail. done is then read before
    // the read end is opened, since from that moment the writer may complete.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool waited = !done;
    const int readEnd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(readEnd >= 0);
    // The descriptor is blocking, so this reads until the writer closes its end, and the join
    // after it has nothing left to wait for.
    const QByteArray received = drain(readEnd);
    writer.join();
    ::close(readEnd);
    QVERIFY(waited);
    QCOMPARE(written, 0);
    QVERIFY(received.contains("/bin/unreadable"));

    // A cancel ends the wait for a reader that never comes.
    CancelFlag cancel(0);
    // Here only the flag is set and wakeReaders is not called, unlike in
    // cancelEndsAWriteBlockedOnAStalledReader. The wait for a reader must notice the flag by
    // itself.
    std::thread cancelling([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel.store(1);
    });
    errno = 0;
    QCOMPARE(writeXmlReport(path.constData(), &cancel), -2);
    QCOMPARE(errno, ECANCELED);
    cancelling.join();
    QVERIFY(S_ISFIFO(statOf(dir.filePath("report")).st_mode));
    QCOMPARE(entriesOf(dir.path()), QStringList { "report" });
}

void TestReportFile::descriptorPathIsWrittenThrough()
{
    // The report follows what the descriptor's holder wrote, in the same file.
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    const QString file = dir.filePath("all.txt");
    const int held = ::open(encoded(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(held >= 0);
    const ino_t inode = statOf(file).st_ino;
    const QByteArray number = QByteArray::number(held);
    // Opening such a path afresh would start at offset 0, and truncating would drop what the
    // holder wrote. Writing through the held descriptor shares its position, so the report starts
    // after "result lines" and "summary" follows it.
    for (const QByteArray &path : { "/proc/self/fd/" + number, "/dev/fd/" + number }) {
        QVERIFY(::write(held, "result lines\n", 13) == 13);
        QCOMPARE(writeXmlReport(path.constData()), 0);
        QVERIFY(::write(held, "summary\n", 8) == 8);
    }
    ::close(held);
    const QByteArray content = readAll(file);
    QCOMPARE(statOf(file).st_ino, inode);
    QVERIFY2(content.startsWith("result lines\n<?xml"), content.left(200).constData());
    QVERIFY(content.endsWith("</report>summary\n"));
    // One for each path form. If the second report had truncated the file, only the later line
    // would be left.
    QCOMPARE(content.count("result lines\n"), 2);
    QCOMPARE(entriesOf(dir.path()), QStringList { "all.txt" });
}

void TestReportFile::reportThatCannotBeRenamedIsWrittenInPlace_data()
{
    QTest::addColumn<QString>("kind");
    // A mount point cannot be renamed over, and the file to be written is the one mounted there.
    QTest::newRow("bind-mounted report") << "bind";
    // Such a directory lets new files be made in it but refuses to rename or remove any, so a
    // temporary file with a name could not be taken away again.
    QTest::newRow("append-only directory") << "append";
    // Whoever holds the old report open would go on seeing the old content if another file took
    // its place.
    QTest::newRow("report open on another descriptor") << "open";
}

void TestReportFile::reportThatCannotBeRenamedIsWrittenInPlace()
{
    QFETCH(QString, kind);
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    const QString reports = dir.filePath("reports");
    QVERIFY(QDir(dir.path()).mkdir("reports"));
    const QString target = QDir(reports).filePath("report");
    QVERIFY(writeFile(target, QByteArray(100000, 'x')));
    const QByteArray path = encoded(target);
    QString written = target; // the file that must hold the report
    int held = -1;
    int appendOnly = -1;

    if (kind == "bind") {
        if (geteuid() != 0)
            QSKIP("a bind mount needs root");
        written = dir.filePath("host.txt");
        QVERIFY(writeFile(written, "host's previous report\n"));
        if (mount(encoded(written).constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
            QSKIP(qPrintable("cannot bind-mount a file: " + QString::fromLocal8Bit(strerror(errno))));
    } else if (kind == "append") {
        if (geteuid() != 0)
            QSKIP("chattr +a needs root");
        appendOnly = ::open(encoded(reports).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        QVERIFY(appendOnly >= 0);
        // The comma expression adds the append-only bit between reading and writing the flags. Its
        // value is false, so the chain goes on to the second ioctl only when the first one worked.
        if (ioctl(appendOnly, FS_IOC_GETFLAGS, &flags) != 0 || (flags |= FS_APPEND_FL, false)
            || ioctl(appendOnly, FS_IOC_SETFLAGS, &flags) != 0) {
            ::close(appendOnly);
            QSKIP(qPrintable(
                "the file system takes no append-only flag: " + QString::fromLocal8Bit(strerror(errno))));
        }
    } else {
        held = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
    }
    // Taken after the setup. For the bind mount it is the inode of host.txt, which lies outside
    // the reports directory and is reached through the mounted path.
    const ino_t inode = statOf(written).st_ino;

    // Results, content and listing are collected first and checked after the cleanup. A check that
    // failed earlier would leave the mount or the append-only flag behind, and the temporary
    // directory could not be removed.
    int results[3];
    for (int i = 0; i < 3; ++i)
        results[i] = writerKinds[i].writer(path.constData(), nullptr);
    const QByteArray content = readAll(written);
    const QStringList entries = entriesOf(reports);
    if (kind == "bind")
        umount2(path.constData(), MNT_DETACH);
    // The flags are read again and only the append-only bit is taken out, so the directory's other
    // flags stay as they are.
    if (appendOnly >= 0) {
        int flags = 0;
        ioctl(appendOnly, FS_IOC_GETFLAGS, &flags);
        flags &= ~FS_APPEND_FL;
        ioctl(appendOnly, FS_IOC_SETFLAGS, &flags);
        ::close(appendOnly);
    }
    if (held >= 0)
        ::close(held);

    for (int result : results)
        QCOMPARE(result, 0);
    QVERIFY(content.endsWith("</report>"));
    QVERIFY(!content.contains("xxxxxxxx"));
    QCOMPARE(statOf(written).st_ino, inode);
    QCOMPARE(entries, QStringList { "report" });
}

void TestReportFile::newReportAtTheLongestPath()
{
    // A path of 4,094 bytes, the longest a report can have with its terminating NUL
    // and room for one more byte: directories of 200-byte names, then the report.
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    // Links in the path are resolved first, so the length counted here is that of the real path.
    QByteArray path = encoded(QFileInfo(dir.path()).canonicalFilePath());
    // Each directory is made and opened relative to the one above it. The calls thus see only one
    // short name, however long the whole path has become.
    int fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const int target = 4094;
    // 256 bytes are kept for the slash and the 255-byte report name, and each step adds 201. From
    // a 24-byte start, 18 steps give 3,642 bytes and leave 452, which is not more than 457, so the
    // loop ends.
    while (target - path.size() > 256 + 201) {
        const QByteArray name(200, 'd');
        QCOMPARE(mkdirat(fd, name.constData(), 0755), 0);
        const int inner = openat(fd, name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = inner;
        QVERIFY(fd >= 0);
        path += '/' + name;
    }
    // Fills the gap exactly. With 3,642 bytes so far it is 4094 - 3642 - 256 - 1 = 195 bytes long,
    // giving 3,838 with its slash, and the report's 256 bytes bring the path to 4,094.
    const QByteArray last(target - path.size() - 256 - 1, 'e');
    QCOMPARE(mkdirat(fd, last.constData(), 0755), 0);
    const int inner = openat(fd, last.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = inner;
    path += '/' + last;
    const QByteArray name(255, 'r');
    path += '/' + name;
    QCOMPARE(path.size(), target);

    for (const WriterKind &kind : writerKinds) {
        QVERIFY2(kind.writer(path.constData(), nullptr) == 0, qPrintable(strerror(errno)));
        // Opened by name from its directory's descriptor, so the check does not depend on the long
        // path it is testing.
        const int report = openat(fd, name.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(report >= 0);
        QByteArray content(1 << 16, '\0');
        // One read is enough, as the small report is well below 64 KiB.
        const ssize_t got = read(report, content.data(), size_t(content.size()));
        ::close(report);
        QVERIFY(got > 0);
        QVERIFY2(content.left(int(got)).endsWith(kind.ending), kind.name);
    }
    ::close(fd);
}

void TestReportFile::killedWriterLeavesNoFile()
{
    // Killed in the middle of a new report and of a replaced one: nothing is left
    // beside the reports, and the replaced one is as it was.
    ResultFixture fixture;
    fillSmall(fixture);
    QTemporaryDir dir;
    const QString replaced = dir.filePath("replaced");
    QVERIFY(writeFile(replaced, "previous\n"));
    for (const QString &target : { dir.filePath("new"), replaced }) {
        const pid_t child = fork();
        if (child == 0) {
            ReplacingFile out;
            if (out.open(encoded(target).constData()))
                out.write(QByteArray(200000, 'n').constData(), 200000);
            // SIGKILL cannot be caught and no destructor runs, so the writer gets no chance to
            // clean up. Only a file without a name disappears by itself when its last descriptor
            // closes.
            raise(SIGKILL);
            _exit(1);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // Makes sure the child really died from the signal and did not reach _exit or crash
        // earlier.
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    // Even the new report is absent: it gets its name only when it is finished.
    QCOMPARE(entriesOf(dir.path()), QStringList { "replaced" });
    QCOMPARE(readAll(replaced), QByteArray("previous\n"));
}

// The test runs with a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TestReportFile)
#include "tst_reportfile.moc"
