#pragma once

#include <QByteArray>

#include <cstdint>

// One line of progress on a terminal, rewritten in place with a carriage
// return; does nothing when the descriptor is not a terminal.
class ProgressLine
{
public:
    explicit ProgressLine(int fd);
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    bool enabled() const { return terminal; }
    void show(const QByteArray &text);
    // Blanks the line and puts the cursor at its start.
    void clear();

private:
    void put(const QByteArray &bytes);

    int fd;
    bool terminal;
    int shown; // width of the text now on the line
};

// "1204/56010 files, 1.2/8.0 GiB, 310.5 MiB/s, 0:23 left"
QByteArray progressText(
    uint64_t filesDone, uint64_t filesTotal, uint64_t bytesDone, uint64_t bytesTotal, double seconds);
QByteArray humanBytes(double bytes);
QByteArray humanDuration(double seconds);
