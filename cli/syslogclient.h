#pragma once

#include "engine/system/cancel.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <sys/types.h>

// One message as the system log's socket takes it, in the form glibc's
// syslog(3) sends: "<PRI>Mmm dd hh:mm:ss TAG[PID]: MESSAGE", PRI the facility
// user and the level, the time local, the month in English whatever the
// locale, the day padded with a space.
QByteArray syslogDatagram(
    int level, const struct tm &localTime, const char *tag, pid_t pid, const QByteArray &message);

// A sender to the system log's socket (/dev/log, datagrams) that cannot hang
// the program on a log that does not read: every send is non-blocking. When
// the log's queue is full, the client waits for room (a log that reads takes
// every message), but at most maxWaitForLog in all the waits together; after
// that, a message that finds no room is dropped at once. A message that cannot be sent (no /dev/log, a log
// that refuses, an error) is dropped and counted, the first reason kept. The wait ends as soon as the run is
// cancelled.
class SyslogClient
{
public:
    static constexpr std::chrono::milliseconds maxWaitForLog { 2000 };

    SyslogClient(const char *tag, const CancelFlag *cancel);
    ~SyslogClient();
    SyslogClient(const SyslogClient &) = delete;
    SyslogClient &operator=(const SyslogClient &) = delete;

    // Sends one message of facility user at level (LOG_ERR, LOG_WARNING, ...).
    // False when the run was cancelled: the message was not sent, nor should
    // any other be.
    bool send(int level, const QByteArray &message);

    uint64_t attempted() const { return tried; }
    uint64_t lost() const { return dropped; }
    // Why the first lost message was lost.
    const QByteArray &lossReason() const { return reason; }

private:
    // Waits until the log has room for a message; false when the time for
    // waiting is used up or the run was cancelled.
    bool waitForRoom();
    void drop(const QByteArray &why);

    const char *tag;
    const CancelFlag *cancel;
    int fd = -1;
    uint64_t tried = 0;
    uint64_t dropped = 0;
    QByteArray reason;
    QByteArray connectFailure; // why there is no connection, or empty
    std::chrono::steady_clock::duration waited {}; // in waitForRoom() so far
};
