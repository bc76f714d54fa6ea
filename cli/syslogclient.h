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

// A sender to the system log's socket (/dev/log) that cannot hang the program
// on a log that does not read: every connect and send is non-blocking. The
// socket is a datagram socket, or, where the log listens on a stream socket
// ("Protocol wrong type for socket"), a stream one, each message ended by a
// NUL byte, as glibc's syslog(3) falls back and sends. When the log's queue
// (or its backlog of connections) is full, the client waits for room (a log
// that reads takes every message), but at most maxWaitForLog in all the
// waits together; after that, a message that finds no room is dropped at
// once. A message that cannot be sent (no /dev/log, a log that refuses, an
// error) is dropped and counted, the first reason kept; on a stream, a
// message cut short ends the connection, and the later ones are dropped for
// the same reason. The wait ends as soon as the run is cancelled.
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
    // Waits until socketFd has room for a message (-1: for one slice, to try
    // a connect again); false when the time for waiting is used up or the
    // run was cancelled.
    bool waitForRoom(int socketFd);
    // Connects a socket of the given type to /dev/log; -1 with errno when it cannot.
    int connectedSocket(int type);
    // Drops the message of which sent bytes went out; on a stream, a message
    // cut short ends the connection.
    void giveUp(const QByteArray &why, qsizetype sent);
    void drop(const QByteArray &why);

    const char *tag;
    const CancelFlag *cancel;
    int fd = -1;
    bool stream = false; // the log's socket is a stream socket
    uint64_t tried = 0;
    uint64_t dropped = 0;
    QByteArray reason;
    QByteArray connectFailure; // why there is no connection, or empty
    std::chrono::steady_clock::duration waited {}; // in waitForRoom() so far
};
