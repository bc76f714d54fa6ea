/*
 * Formats messages and sends them as datagrams to the system log with a limit on the time spent
 * waiting. The constructor connects once and keeps the reason if that fails; send() then drops
 * each message with that reason. When the queue is full, send() and waitForRoom() take turns until
 * the message goes out, the time shared by all messages is used up or the run is cancelled.
 */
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
    fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        connectFailure = "cannot make a socket: " + QByteArray(strerror(errno));
        return;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sizeof takes in the terminating zero of the path.
    memcpy(address.sun_path, logPath, sizeof logPath);
    // A non-blocking connect of a datagram socket does not wait either: it
    // only names the peer, or fails at once.
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        connectFailure = logError(errno);
        close(fd);
        fd = -1;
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
        // The result is true although nothing was sent: false is kept for a cancelled run, and
        // lost() tells of the drops.
        drop(connectFailure);
        return true;
    }
    const time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    const QByteArray datagram = syslogDatagram(level, local, tag, getpid(), message);
    for (;;) {
        if (::send(fd, datagram.constData(), size_t(datagram.size()), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
            ++tried;
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            drop(logError(errno));
            return true;
        }
        if (!waitForRoom()) {
            if (isCancelled(cancel))
                return false;
            drop("the system log is not reading its messages");
            return true;
        }
    }
}

bool SyslogClient::waitForRoom()
{
    using namespace std::chrono;
    while (!isCancelled(cancel)) {
        // waited adds up over all messages: with 1980 ms used, 20 are left, and the next poll
        // lasts at most that long instead of 50.
        const long long left = duration_cast<milliseconds>(maxWaitForLog - waited).count();
        if (left <= 0)
            return false;
        pollfd room = { fd, POLLOUT, 0 };
        const auto start = steady_clock::now();
        const int ready = poll(&room, 1, int(std::min<long long>(left, pollSliceMs)));
        waited += steady_clock::now() - start;
        if (ready > 0)
            return true; // room, or an error that the next send reports
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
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
