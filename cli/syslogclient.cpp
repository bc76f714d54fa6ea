#include "cli/syslogclient.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace
{

const char logPath[] = "/dev/log";
const char notReading[] = "the system log is not reading its messages";

// At most this long in one poll, so that a cancel seen by another thread (or
// a signal delivered to one) is noticed soon.
constexpr int pollSliceMs = 50;

QByteArray logError(int error)
{
    return QByteArray(logPath) + ": " + QByteArray(strerror(error));
}

} // namespace

QByteArray syslogDatagram(
    int level, const struct tm &localTime, const char *tag, pid_t pid, const QByteArray &message)
{
    static const char months[12][4]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    char head[128];
    // The number in angle brackets holds facility and level in one: LOG_USER is 8 and LOG_WARNING
    // is 4, giving 12.
    const int length = snprintf(head, sizeof head, "<%d>%s %2d %02d:%02d:%02d %s[%ld]: ", LOG_USER | level,
        months[std::clamp(localTime.tm_mon, 0, 11)], localTime.tm_mday, localTime.tm_hour, localTime.tm_min,
        localTime.tm_sec, tag, long(pid));
    // snprintf() returns the length it wanted, which can exceed the buffer; the clamp limits it to
    // the 127 characters that fit. The message itself is not cut.
    return QByteArray(head, std::clamp(length, 0, int(sizeof head) - 1)) + message;
}

SyslogClient::SyslogClient(const char *tag, const CancelFlag *cancel)
    : tag(tag)
    , cancel(cancel)
{
    fd = connectedSocket(SOCK_DGRAM);
    if (fd < 0 && errno == EPROTOTYPE) {
        stream = true;
        fd = connectedSocket(SOCK_STREAM);
    }
    if (fd < 0 && connectFailure.isEmpty())
        connectFailure = errno == EAGAIN ? QByteArray(notReading) : logError(errno);
}

int SyslogClient::connectedSocket(int type)
{
    const int socketFd = socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socketFd < 0) {
        connectFailure = "cannot make a socket: " + QByteArray(strerror(errno));
        return -1;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, logPath, sizeof logPath);
    // A non-blocking connect of a datagram socket does not wait: it only
    // names the peer, or fails at once. A Unix stream socket connects at once
    // too, or fails with EAGAIN while the log's backlog is full: then it is
    // tried again as long as a wait for room may last.
    for (;;) {
        if (connect(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return socketFd;
        if (errno == EINTR)
            continue;
        const int error = errno;
        if (error != EAGAIN || !waitForRoom(-1)) {
            close(socketFd);
            errno = error;
            return -1;
        }
    }
}

SyslogClient::~SyslogClient()
{
    if (fd >= 0)
        close(fd);
}

bool SyslogClient::send(int level, const QByteArray &message)
{
    if (isCancelled(cancel))
        return false;
    if (fd < 0) {
        drop(connectFailure);
        return true;
    }
    const time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    QByteArray datagram = syslogDatagram(level, local, tag, getpid(), message);
    if (stream)
        datagram += '\0'; // where one message ends
    qsizetype sent = 0;
    for (;;) {
        const ssize_t n = ::send(
            fd, datagram.constData() + sent, size_t(datagram.size() - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            sent += n;
            if (sent < datagram.size())
                continue;
            ++tried;
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            giveUp(logError(errno), sent);
            return true;
        }
        if (!waitForRoom(fd)) {
            if (isCancelled(cancel))
                return false;
            giveUp(notReading, sent);
            return true;
        }
    }
}

bool SyslogClient::waitForRoom(int socketFd)
{
    using namespace std::chrono;
    while (!isCancelled(cancel)) {
        const long long left = duration_cast<milliseconds>(maxWaitForLog - waited).count();
        if (left <= 0)
            return false;
        pollfd room = { socketFd, POLLOUT, 0 }; // a negative descriptor: poll only sleeps
        const auto start = steady_clock::now();
        const int ready = poll(&room, 1, int(std::min<long long>(left, pollSliceMs)));
        waited += steady_clock::now() - start;
        if (ready > 0 || (ready == 0 && socketFd < 0))
            return true; // room, an error that the next send reports, or one slice slept
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

void SyslogClient::giveUp(const QByteArray &why, qsizetype sent)
{
    drop(why);
    if (stream && sent > 0) {
        close(fd);
        fd = -1;
        connectFailure = why;
    }
}

void SyslogClient::drop(const QByteArray &why)
{
    // Counted here because send() itself counts only the messages that went out, so each one is
    // counted once.
    ++tried;
    ++dropped;
    if (reason.isEmpty())
        reason = why;
}
