// The window program run as a child process and sent SIGTERM, SIGHUP or SIGINT:
// idle, while its mount command runs, while it reads the list from the media it
// mounted, while it verifies and while it writes a report. It abandons the run,
// leaves the media unmounted and no temporary report behind, saves no settings
// (the store keeps its bytes) and ends by that very signal. The media point is
// mounted by a mount command of the test's own on PATH: a bind mount where the
// machine allows it, else a link that the test's umount removes. The slow
// mount of the mounting case has mounted when the signal comes, and is still
// running: the media must be unmounted all the same; a second signal that
// comes then does not change by which signal the program ends. A window that
// hangs is killed, and its media unmounted, by the test itself before QtTest's
// watchdog would end the test function.

#include "support/blockingfile.h"
#include "support/fixturefiles.h"
#include "support/hangguard.h"
#include "support/mountpoints.h"
#include "support/preload.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

enum class Moment { Idle, Mounting, Loading, Verifying, Reporting };

const QByteArray previousReport = "the previous report\n";

// How long QtTest's watchdog lets a test function run (QTEST_FUNCTION_TIMEOUT, ms).
qint64 watchdogMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT", &ok);
    return ok && ms > 0 ? ms : 300000;
}

// Whether process pid has a handler of its own for the signal.
bool catches(pid_t pid, int signalNumber)
{
    for (const QByteArray &line : readAll("/proc/" + QByteArray::number(pid) + "/status").split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
    }
    return false;
}

// Starts the window program with extra (NAME=value entries) added to this
// process's environment, default signal handling, and its output in log.
pid_t startWindow(const std::vector<QByteArray> &extra, const QByteArray &log)
{
    std::vector<QByteArray> entries;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        const QByteArray name = text.left(text.indexOf('=') + 1);
        const bool replaced = std::any_of(
            extra.begin(), extra.end(), [&](const QByteArray &e) { return e.startsWith(name); });
        if (!replaced)
            entries.push_back(text);
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::vector<char *> envp;
    for (QByteArray &entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    QByteArray program = WINDOW_PATH;
    char *argv[] = { program.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Names created in a directory, as they appear.
class CreatedNames
{
public:
    explicit CreatedNames(const QByteArray &dir)
        : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0)
            inotify_add_watch(fd, dir.constData(), IN_CREATE | IN_MOVED_TO);
    }
    ~CreatedNames()
    {
        if (fd >= 0)
            close(fd);
    }
    // Waits up to timeoutMs for names; returns those that came.
    QList<QByteArray> next(int timeoutMs)
    {
        QList<QByteArray> names;
        pollfd ready = { fd, POLLIN, 0 };
        if (fd < 0 || poll(&ready, 1, timeoutMs) <= 0)
            return names;
        alignas(inotify_event) char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len)
                names << QByteArray(event->name);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
        return names;
    }

private:
    int fd;
};

// Whether process pid has a file open that has no name yet in dir (O_TMPFILE):
// a report being written there.
bool holdsUnnamedFileIn(pid_t pid, const QByteArray &dir)
{
    const QByteArray prefix = QFile::encodeName(QFileInfo(QFile::decodeName(dir)).canonicalFilePath()) + "/#";
    const QByteArray fdDir = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *fds = opendir(fdDir.constData());
    if (!fds)
        return false;
    bool found = false;
    while (const dirent *entry = readdir(fds)) {
        char target[4096];
        const ssize_t n = readlinkat(dirfd(fds), entry->d_name, target, sizeof target);
        found |= n > 0 && QByteArray(target, int(n)).startsWith(prefix);
    }
    closedir(fds);
    return found;
}

} // namespace

Q_DECLARE_METATYPE(Moment)

class QuitOnSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signalEndsTheProgramByItself_data();
    void signalEndsTheProgramByItself();

private:
    // The mount and umount commands of one run's bin directory.
    bool writeCommands(const QByteArray &bin);

    QTemporaryDir dir;
    QByteArray root;
    QByteArray bigFile;
    QByteArray manyMissing; // a list of a million files that do not exist
    QByteArray realMount;
    bool bindMounts = false;
    QElapsedTimer sinceRowsStarted; // the watchdog's clock, near enough
};

void QuitOnSignalsTest::initTestCase()
{
    QVERIFY(dir.isValid());
    root = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
    // Hashing 16 GiB of a sparse file takes minutes: the signal comes first.
    bigFile = root + "/big";
    QVERIFY(makeSparseFile(bigFile, off_t(16) << 30));
    // It takes long enough to read, and its report to write, to be caught
    // half done.
    manyMissing = root + "/many-missing.txt";
    QByteArray list;
    for (int i = 0; i < 1000000; ++i)
        list += "0 " + root + "/missing/" + QByteArray::number(i) + '\n';
    QVERIFY(writeFile(manyMissing, list));

    realMount = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("mount")));
    if (!realMount.isEmpty()) {
        const QByteArray probe = root + "/probe";
        QVERIFY(mkdir(probe.constData(), 0755) == 0 && mkdir((probe + "-content").constData(), 0755) == 0);
        bindMounts = QProcess::execute(QFile::decodeName(realMount),
                         { QStringLiteral("--bind"), QFile::decodeName(probe + "-content"),
                             QFile::decodeName(probe) })
            == 0;
        if (bindMounts)
            QCOMPARE(QProcess::execute(QStringLiteral("umount"), { QFile::decodeName(probe) }), 0);
    }
    qInfo("the media point is %s", bindMounts ? "bind-mounted" : "linked (no bind mount here)");
}

// mount "$1": puts "$1-content" on the media point; with "$1-slow" present it
// then says so in "$1-mounted" and takes 2 s more to end.
bool QuitOnSignalsTest::writeCommands(const QByteArray &bin)
{
    const QByteArray attach = bindMounts
        ? "'" + realMount + "' --bind \"$1-content\" \"$1\" || exit 1\n"
        : QByteArray("ln -s \"$1-content/gostsums.txt\" \"$1/gostsums.txt\" || exit 1\n");
    if (!writeFile(bin + "/mount",
            "#!/bin/sh\n" + attach + "if [ -e \"$1-slow\" ]; then : > \"$1-mounted\"; sleep 2; fi\n", 0755))
        return false;
    // The real umount serves a bind mount.
    return bindMounts || writeFile(bin + "/umount", "#!/bin/sh\nrm \"$1/gostsums.txt\"\n", 0755);
}

void QuitOnSignalsTest::signalEndsTheProgramByItself_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<int>("secondSignal"); // sent 0.3 s after the first, or 0
    const std::pair<const char *, int> signalsSent[]
        = { { "SIGTERM", SIGTERM }, { "SIGHUP", SIGHUP }, { "SIGINT", SIGINT } };
    const std::pair<const char *, Moment> moments[] = { { "idle", Moment::Idle },
        { "mounting", Moment::Mounting }, { "reading the mounted list", Moment::Loading },
        { "verifying", Moment::Verifying }, { "writing the report", Moment::Reporting } };
    for (const auto &[signalName, signalNumber] : signalsSent)
        for (const auto &[momentName, moment] : moments)
            QTest::addRow("%s, %s", signalName, momentName) << signalNumber << moment << 0;
    // The slow mount keeps the window from ending for 2 s after the first signal.
    QTest::newRow("SIGTERM, then SIGHUP 0.3 s later, mounting") << SIGTERM << Moment::Mounting << SIGHUP;
    sinceRowsStarted.start();
}

void QuitOnSignalsTest::signalEndsTheProgramByItself()
{
    QFETCH(int, signalNumber);
    QFETCH(Moment, moment);
    QFETCH(int, secondSignal);
    // Time to end a hung window, and unmount, before the watchdog ends the function.
    const qint64 limitMs
        = std::min<qint64>(HangGuard::scaled(60) * 1000, watchdogMs() - sinceRowsStarted.elapsed() - 20000);
    QVERIFY2(limitMs > 0, "the earlier rows left no time before QtTest's watchdog");

    QTemporaryDir work(dir.filePath(QStringLiteral("run-XXXXXX")));
    QVERIFY(work.isValid());
    // As the mount table names it.
    const QByteArray base = QFile::encodeName(QFileInfo(work.path()).canonicalFilePath());
    const QByteArray media = base + "/media";
    const QByteArray content = media + "-content";
    const QByteArray reports = base + "/reports";
    const QByteArray bin = base + "/bin";
    for (const QByteArray &d : { media, content, reports, bin, base + "/home" })
        QVERIFY(mkdir(d.constData(), 0755) == 0);
    QVERIFY(writeCommands(bin));
    QVERIFY(writeFile(reports + "/report.txt", previousReport));
    switch (moment) {
    case Moment::Idle:
    case Moment::Verifying:
        QVERIFY(writeFile(content + "/gostsums.txt", QByteArray(64, '0') + " " + bigFile + "\n"));
        break;
    case Moment::Mounting:
        QVERIFY(writeFile(content + "/gostsums.txt", QByteArray(64, '0') + " " + bigFile + "\n"));
        QVERIFY(writeFile(media + "-slow", ""));
        break;
    case Moment::Loading:
    case Moment::Reporting:
        QVERIFY(link(manyMissing.constData(), (content + "/gostsums.txt").constData()) == 0);
        break;
    }

    const QString store = QFile::decodeName(base + "/config/Kavu/kavu-integrity-check.conf");
    {
        QSettings settings(store, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("MainWindow"));
        settings.setValue(QStringLiteral("mountMedia"), true);
        settings.setValue(QStringLiteral("mediaMountPoint"), QFile::decodeName(media));
        settings.setValue(QStringLiteral("forceList"), QStringList());
        settings.setValue(QStringLiteral("ignoreList"), QStringList());
        settings.setValue(QStringLiteral("txtReportFile"), QFile::decodeName(reports + "/report.txt"));
        settings.setValue(QStringLiteral("generateTxtReport"), true);
        settings.setValue(QStringLiteral("force"), true);
        settings.setValue(QStringLiteral("scroll"), false);
        settings.endGroup();
    }
    const QByteArray storedBefore = readAll(store);
    QVERIFY(storedBefore.contains("mediaMountPoint"));

    // Whatever happens below, the media point ends unmounted.
    const UnmountAtEnd unmounter(media);

    std::vector<QByteArray> env { "QT_QPA_PLATFORM=offscreen", "LC_ALL=C.UTF-8",
        "XDG_CONFIG_HOME=" + base + "/config", "HOME=" + base + "/home",
        "PATH=" + bin + ":" + qgetenv("PATH") };
    if (moment != Moment::Idle) {
        env.push_back("LD_PRELOAD=" + preloadList(CLICK_START_PATH));
    }
    CreatedNames created(reports);
    const QByteArray log = base + "/window.log";
    const pid_t pid = startWindow(env, log);
    QVERIFY(pid > 0);

    QByteArray temporary; // a report file seen beside report.txt
    bool reportBeingWritten = false; // the window held the new report's unnamed file
    bool sent = false;
    bool secondSent = false;
    QElapsedTimer sinceSent;
    int status = 0;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            break;
        if (clock.elapsed() > limitMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            QFAIL(("the window did not end in time; it wrote:\n" + readAll(log)).constData());
        }
        for (const QByteArray &name : created.next(sent ? 20 : 1)) {
            if (name != "report.txt" && temporary.isEmpty())
                temporary = name;
        }
        if (sent) {
            if (secondSignal && !secondSent && sinceSent.elapsed() >= 300)
                secondSent = kill(pid, secondSignal) == 0;
            continue;
        }
        bool ready = false;
        switch (moment) {
        case Moment::Idle:
            ready = catches(pid, signalNumber);
            break;
        case Moment::Mounting:
            ready = QFile::exists(QFile::decodeName(media + "-mounted"));
            break;
        case Moment::Loading: // through the mount, or the link
            ready = testsupport::holdsOpen(pid, media + "/gostsums.txt")
                || testsupport::holdsOpen(pid, content + "/gostsums.txt");
            break;
        case Moment::Verifying:
            ready = testsupport::holdsOpen(pid, bigFile);
            break;
        case Moment::Reporting:
            ready = reportBeingWritten = holdsUnnamedFileIn(pid, reports);
            break;
        }
        if (ready && kill(pid, signalNumber) == 0) {
            sent = true;
            sinceSent.start();
        }
    }

    const QByteArray said = "the window wrote:\n" + readAll(log);
    QVERIFY2(sent, said.constData());
    QVERIFY2(secondSent || !secondSignal, ("the window ended before the second signal; " + said).constData());
    QVERIFY2(WIFSIGNALED(status),
        qPrintable(
            QStringLiteral("exit status %1; ").arg(WEXITSTATUS(status)) + QString::fromLocal8Bit(said)));
    QCOMPARE(WTERMSIG(status), signalNumber);
    QCOMPARE(readAll(store), storedBefore);
    QCOMPARE(entriesOf(QFile::decodeName(base + "/config/Kavu")),
        QStringList { QStringLiteral("kavu-integrity-check.conf") });
    QVERIFY2(!isMounted(media), "the media point is still mounted");
    QVERIFY2(!QFileInfo::exists(QFile::decodeName(media + "/gostsums.txt")), "the media is still there");
    QCOMPARE(entriesOf(QFile::decodeName(reports)), QStringList { QStringLiteral("report.txt") });
    QCOMPARE(readAll(reports + "/report.txt"), previousReport);
    QVERIFY2(temporary.isEmpty(), temporary.constData());
    if (moment == Moment::Reporting)
        QVERIFY(reportBeingWritten);
}

QTEST_GUILESS_MAIN(QuitOnSignalsTest)
#include "tst_quitonsignals.moc"
