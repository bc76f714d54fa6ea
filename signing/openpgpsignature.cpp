/*
 * Checks a detached OpenPGP signature by running gpgv and reading the status lines it prints. The
 * trusted keyrings and the signature go into a temporary directory as files, while the list itself
 * is fed through standard input. runGpgv() moves the data both ways in one poll loop with a time
 * limit, and judge() turns the status lines and exit status into a verdict. A signature counts as
 * valid only when judge() finds no reason against it.
 */
#include "signing/signaturecheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// An absolute path: posix_spawn does not search PATH.
const char gpgvPath[] = "/usr/bin/gpgv";
// gpgv checks a few kilobytes of signature and keys; a run this long is stuck.
constexpr int gpgvTimeoutMs = 60 * 1000;

// QFile buffers its writes, so the flush is what brings a full disk to light here instead of when
// the file is closed.
bool writeFile(const QString &path, const std::string &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
        && file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size()) && file.flush();
}

// started stays false when no process was created. exitStatus is -1 unless gpgv ended by itself,
// so a killed or crashed run can't pass for status 0.
struct GpgvRun {
    bool started = false;
    int exitStatus = -1;
    QByteArray status; // what it wrote on its status descriptor
};

// Runs gpgv with arguments (no shell), feeding data on its standard input.
GpgvRun runGpgv(const QList<QByteArray> &arguments, const char *data, size_t size)
{
    GpgvRun run;
    // input[0] and output[0] are this process's ends; input[1] and output[1] become gpgv's
    // standard input and output.
    int input[2], output[2];
    // A socket for its input: a write after gpgv has gone fails with EPIPE
    // instead of raising SIGPIPE in this process.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return run;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates at 0 and 1 survive the exec, while the close-on-exec originals do not. If
    // gpgv inherited input[0], it would hold its own input open and never see its end.
    posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    // gpgv gets just these two variables and nothing of this process's environment.
    char pathVariable[] = "PATH=/usr/bin:/bin";
    char locale[] = "LC_ALL=C";
    char *environment[] = { pathVariable, locale, nullptr };
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, gpgvPath, &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    // gpgv has its own copies by now. With output[1] still open here, the read below would never
    // report the end of the output.
    close(input[1]);
    close(output[1]);
    if (spawned != 0) {
        close(input[0]);
        close(output[0]);
        return run;
    }
    run.started = true;
    int toChild = input[0];
    size_t written = 0;
    // An empty list is ended by closing the socket at once, as there is nothing to send.
    if (size == 0) {
        close(toChild);
        toChild = -1;
    }
    // The monotonic clock keeps the limit unaffected by changes of the system time.
    const struct timespec start = [] {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now;
    }();
    bool timedOut = false;
    for (;;) {
        struct pollfd fds[2] = { { output[0], POLLIN, 0 }, { toChild, POLLOUT, 0 } };
        // Once the input is closed, only the first descriptor is polled. The 200 ms bound lets the
        // time limit be checked even while gpgv is silent.
        const int ready = poll(fds, toChild >= 0 ? 2 : 1, 200);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[4096];
            const ssize_t got = read(output[0], buffer, sizeof buffer);
            // The end of gpgv's output is the normal way out of the loop.
            if (got == 0)
                break;
            // Past 1 MiB the output is still read but dropped, so gpgv does not block on a full
            // pipe and memory stays bounded.
            if (got > 0 && run.status.size() < (1 << 20))
                run.status.append(buffer, int(got));
        }
        if (toChild >= 0 && ready > 0 && (fds[1].revents & (POLLOUT | POLLHUP | POLLERR))) {
            // At most 64 KiB at a time and without waiting: a blocking send could hang while gpgv
            // itself waits for its output to be read.
            const ssize_t sent = send(toChild, data + written, std::min<size_t>(size - written, 1 << 16),
                MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0)
                written += size_t(sent);
            // Closing the socket tells gpgv that the list is complete. It is also closed on a real
            // error, such as EPIPE after gpgv stopped reading; the loop goes on, since the status
            // lines may still be coming.
            if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == size) {
                close(toChild);
                toChild = -1;
            }
        }
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Whole seconds are compared: a difference of 60 gives 60000, which is not above the
        // limit, so the kill comes at 61.
        if ((now.tv_sec - start.tv_sec) * 1000 > gpgvTimeoutMs) {
            timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    if (toChild >= 0)
        close(toChild);
    close(output[0]);
    int status = 0;
    // Collects the child so that no zombie is left, starting again when a signal interrupts the
    // wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    run.exitStatus = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// gpgv's time fields: seconds since the epoch, or an ISO 8601 basic form.
QDateTime gpgTime(const QByteArray &field)
{
    if (field.contains('T'))
        return QDateTime::fromString(QString::fromLatin1(field), QStringLiteral("yyyyMMddTHHmmss"));
    bool ok = false;
    // "1700000000" gives 2023-11-14 22:13:20 UTC; a field that is no number gives an invalid time.
    const qint64 seconds = field.toLongLong(&ok);
    return ok ? QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC) : QDateTime();
}

// The verdict from gpgv's status lines ("[GNUPG:] KEYWORD ARGS").
SignatureCheck judge(const GpgvRun &run)
{
    SignatureCheck check;
    bool good = false, valid = false;
    // Each holds text once its status line was seen. They are weighed only after all lines are
    // read, so the order of the lines does not decide the verdict.
    QByteArray bad, revoked, expiredKey, expiredSignature, missingKey, unsupported, noData;
    for (const QByteArray &line : run.status.split('\n')) {
        if (!line.startsWith("[GNUPG:] "))
            continue;
        // "[GNUPG:] " is nine characters long.
        const QByteArray rest = line.mid(9);
        const QList<QByteArray> fields = rest.split(' ');
        const QByteArray &keyword = fields.first();
        // What follows the key ID, usually the user ID with its spaces kept. In "BADSIG
        // 0123456789ABCDEF Some Name" the search starts at 7, finds the space at 23 and leaves
        // "Some Name".
        const QByteArray afterKeyId
            = fields.size() > 2 ? rest.mid(rest.indexOf(' ', keyword.size() + 1) + 1) : "";
        if (keyword == "GOODSIG") {
            good = true;
            check.signer = QString::fromUtf8(afterKeyId);
        } else if (keyword == "VALIDSIG" && fields.size() > 3) {
            valid = true;
            // Field 10 is the primary key's fingerprint, field 1 that of the key that signed,
            // possibly a subkey. The primary one is preferred, as it identifies the owner.
            check.fingerprint = fields.size() > 10 ? fields.at(10) : fields.at(1);
            check.signingTime = gpgTime(fields.at(3));
        } else if (keyword == "BADSIG") {
            bad = afterKeyId;
        } else if (keyword == "REVKEYSIG") {
            revoked = afterKeyId;
        } else if (keyword == "EXPKEYSIG") {
            expiredKey = afterKeyId;
        } else if (keyword == "EXPSIG") {
            expiredSignature = afterKeyId;
        } else if (keyword == "ERRSIG" && fields.size() > 6) {
            (fields.at(6) == "9" ? missingKey : unsupported) = fields.at(1);
        } else if (keyword == "NO_PUBKEY" && fields.size() > 1) {
            missingKey = fields.at(1);
        } else if (keyword == "NODATA") {
            noData = "yes";
        }
    }
    // The gravest finding comes first: with several signatures in one file, a bad one outweighs a
    // good one. Acceptance needs GOODSIG, VALIDSIG and exit status 0 together.
    if (!bad.isEmpty())
        check.reason
            = "bad signature: the list is not the content it signs (changed, or another list's signature)";
    else if (!revoked.isEmpty())
        check.reason = "the signer's key is revoked (" + revoked + ")";
    else if (!expiredKey.isEmpty())
        check.reason = "the signer's key has expired (" + expiredKey + ")";
    else if (!expiredSignature.isEmpty())
        check.reason = "the signature has expired";
    else if (!missingKey.isEmpty())
        check.reason = "unknown signer: key " + missingKey + " is not among the trusted keys";
    else if (!unsupported.isEmpty())
        check.reason = "an algorithm of the signature is not supported by gpgv";
    else if (!noData.isEmpty() || !good)
        check.reason = "not an OpenPGP signature (damaged, truncated or of another kind)";
    else if (!valid || run.exitStatus != 0)
        check.reason = "not verified by gpgv (exit status " + QByteArray::number(run.exitStatus) + ")";
    check.valid = check.reason.isEmpty();
    // GOODSIG and VALIDSIG may have filled these before another line spoiled the verdict, and a
    // refused signature must not show a signer.
    if (!check.valid) {
        check.signer.clear();
        check.fingerprint.clear();
        check.signingTime = QDateTime();
    }
    return check;
}

} // namespace

SignatureCheck checkOpenPgpSignature(
    const char *data, size_t size, const std::string &signature, const TrustAnchors &anchors)
{
    SignatureCheck check;
    if (anchors.keyrings.empty()) {
        check.reason = "unknown signer: no OpenPGP key is trusted (only certificates)";
        return check;
    }
    // Tested beforehand to give a message that names the missing program.
    if (access(gpgvPath, X_OK) != 0) {
        check.reason
            = QByteArray("cannot verify an OpenPGP signature: ") + gpgvPath + " is not installed (gpgv)";
        return check;
    }
    // gpgv reads files: the bytes already read (and checked) are handed to it
    // in a directory of this process's own, which is also its home (no
    // user's keys or options are read).
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kavu-gpgv-XXXXXX"));
    if (!home.isValid()) {
        check.reason = "cannot verify an OpenPGP signature: no temporary directory: "
            + home.errorString().toLocal8Bit();
        return check;
    }
    // The first entry is the program's own name, argv[0]. Status descriptor 1 is standard output,
    // the pipe runGpgv() reads.
    QList<QByteArray> arguments { "gpgv", "--homedir", QFile::encodeName(home.path()), "--status-fd", "1" };
    for (size_t i = 0; i < anchors.keyrings.size(); ++i) {
        // Numbered names, trusted0.gpg, trusted1.gpg and so on, keep the keyrings apart whatever
        // their original files were called.
        const QString path = home.filePath(QStringLiteral("trusted%1.gpg").arg(i));
        if (!writeFile(path, anchors.keyrings[i].bytes)) {
            check.reason
                = "cannot verify an OpenPGP signature: cannot write to " + QFile::encodeName(home.path());
            return check;
        }
        arguments << "--keyring" << QFile::encodeName(path);
    }
    const QString signaturePath = home.filePath(QStringLiteral("list.sig"));
    if (!writeFile(signaturePath, signature)) {
        check.reason
            = "cannot verify an OpenPGP signature: cannot write to " + QFile::encodeName(home.path());
        return check;
    }
    // "--" ends the options; then come the signature's file and "-", which makes gpgv read the
    // signed data from standard input.
    arguments << "--" << QFile::encodeName(signaturePath) << "-";
    // home must still exist during this call. Its destructor removes the directory with the copies
    // on each way out of the function.
    const GpgvRun run = runGpgv(arguments, data, size);
    if (!run.started) {
        check.reason = QByteArray("cannot execute ") + gpgvPath;
        return check;
    }
    return judge(run);
}
