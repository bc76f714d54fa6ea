/*
 * Rewrites one status line on a terminal and builds the text for it. show() and clear() share the
 * length of the text last written, which tells how much must be blanked, and both send their bytes
 * through put(). Nothing is written unless isatty() accepted the descriptor at construction. The
 * text functions keep no state.
 */
#include "cli/progressline.h"

#include <cerrno>
#include <cmath>
#include <sys/ioctl.h>
#include <unistd.h>

ProgressLine::ProgressLine(int fd)
    : fd(fd)
    , terminal(isatty(fd) == 1)
    , shown(0)
{
}

ProgressLine::~ProgressLine()
{
    clear();
}

void ProgressLine::show(const QByteArray &text)
{
    if (!terminal)
        return;
    // A line longer than the terminal would wrap, and the carriage return
    // would then rewrite only its last part.
    int width = 80;
    struct winsize size = {};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        width = size.ws_col;
    // One column stays free, as filling the last one could wrap the line.
    QByteArray line = text.left(width - 1);
    const int length = line.size();
    // Spaces cover the rest of a longer earlier text: after 30 characters, a text of 25 gets 5
    // spaces.
    if (length < shown)
        line += QByteArray(shown - length, ' ');
    put("\r" + line);
    shown = length;
}

void ProgressLine::clear()
{
    if (!terminal || shown == 0)
        return;
    put("\r" + QByteArray(shown, ' ') + "\r");
    shown = 0;
}

void ProgressLine::put(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    size_t left = size_t(bytes.size());
    // write() may take only part of the bytes, so the loop goes on with the rest; an error other
    // than EINTR drops what is left.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= size_t(n);
    }
}

QByteArray humanBytes(double bytes)
{
    static const char *const units[] = { "B", "KiB", "MiB", "GiB", "TiB", "PiB" };
    int unit = 0;
    // The bound keeps unit inside the table, so larger values stay in PiB; 1536 becomes 1.5 KiB.
    while (bytes >= 1024.0 && unit < 5) {
        bytes /= 1024.0;
        ++unit;
    }
    return (unit == 0 ? QByteArray::number(qint64(bytes)) : QByteArray::number(bytes, 'f', 1)) + ' '
        + units[unit];
}

QByteArray humanDuration(double seconds)
{
    // Rounded before it is split, so that the seconds cannot show as 60: 3725 gives 1, 2 and 5,
    // printed as 1:02:05.
    const qint64 total = qint64(std::llround(seconds < 0 ? 0 : seconds));
    const qint64 hours = total / 3600, minutes = total / 60 % 60, secs = total % 60;
    const QByteArray mmss = QByteArray::number(minutes).rightJustified(hours ? 2 : 1, '0') + ':'
        + QByteArray::number(secs).rightJustified(2, '0');
    return hours ? QByteArray::number(hours) + ':' + mmss : mmss;
}

QByteArray progressText(
    uint64_t filesDone, uint64_t filesTotal, uint64_t bytesDone, uint64_t bytesTotal, double seconds)
{
    QByteArray text = QByteArray::number(qulonglong(filesDone)) + '/'
        + QByteArray::number(qulonglong(filesTotal)) + " files, " + humanBytes(double(bytesDone)) + " of "
        + humanBytes(double(bytesTotal));
    if (seconds > 0.5 && bytesDone > 0) {
        const double rate = double(bytesDone) / seconds;
        // The comparison keeps the unsigned subtraction from wrapping when more bytes are done
        // than were expected. With 900 MiB to go at 30 MiB/s the text says 0:30 left.
        const double left = bytesTotal > bytesDone ? double(bytesTotal - bytesDone) / rate : 0.0;
        text += ", " + humanBytes(rate) + "/s, " + humanDuration(left) + " left";
    }
    return text;
}
