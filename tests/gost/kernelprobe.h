// What the kernel probe (kernelprobe.cpp) hashes and how many threads it starts; the test
// that runs it checks its output against the same values.
#pragma once

#include <QByteArray>

inline constexpr int kernelProbeThreads = 8;

// A few blocks and a partial one.
inline QByteArray kernelProbeMessage()
{
    QByteArray message(1000, '\0');
    for (int i = 0; i < message.size(); ++i)
        message[i] = char(i * 7 + 3);
    return message;
}
