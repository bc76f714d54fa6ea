#pragma once

// Helpers shared by the stress tests: real files and lists, the consistency check
// of the run data, answering message boxes, and figures of the process.

#include "engine/ifi.h"
#include "engine/listloader.h"
#include "engine/rundata.h"

#include <gost12.h>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace stress
{

inline QByteArray digestOf(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    unsigned char digest[GOST12_DIGEST_SIZE];
    const int rc = gost12_hash_file(fd, 32768, digest);
    ::close(fd);
    if (rc != 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(digest), GOST12_DIGEST_SIZE).toHex();
}

// Writes content to path (replacing it) with plain system calls; false on failure.
inline bool writeBytes(const QByteArray &path, const QByteArray &content, mode_t mode = 0644)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == ssize_t(content.size());
    return ::close(fd) == 0 && ok;
}

inline QByteArray randomBytes(std::mt19937_64 &random, size_t size)
{
    QByteArray out(int(size), Qt::Uninitialized);
    for (int i = 0; i < out.size(); ++i)
        out[i] = char(random());
    return out;
}

// One line "sum  path" per entry.
inline bool writeList(
    const QByteArray &listPath, const std::vector<std::pair<QByteArray, QByteArray>> &entries)
{
    QByteArray text;
    text.reserve(int(entries.size() * 100));
    for (const auto &entry : entries)
        text += entry.first + "  " + entry.second + '\n';
    return writeBytes(listPath, text);
}

inline const ResultList *resultListFor(int state)
{
    switch (state) {
    case StateIntact:
        return &OK_files;
    case StateModified:
        return &int_err_files;
    case StateNotFound:
        return &not_exists_files;
    case StateError:
        return &err_files;
    default:
        return nullptr;
    }
}

// The run data after a run or an abort, with no worker running: every record is in
// state 0 or 1 and in no result list, or in a final state and exactly once in the
// list of that state; every list entry is a record of files; the counters are the
// number and the total size of the listed records; an error record has its errno.
// Returns what is wrong, or an empty text.
inline QString runDataProblem()
{
    std::unordered_map<const IFI *, int> listed;
    uint64_t count = 0, size = 0;
    for (const ResultList *list : { &OK_files, &int_err_files, &not_exists_files, &err_files }) {
        for (const IFI *record : *list) {
            ++listed[record];
            ++count;
            size += uint64_t(record->size);
            if (resultListFor(record->state.load()) != list)
                return QStringLiteral("%1 (state %2) is in the wrong list")
                    .arg(QFile::decodeName(record->fileName))
                    .arg(record->state.load());
        }
    }
    size_t known = 0;
    for (const IFI *record : files) {
        const auto found = listed.find(record);
        const int times = found == listed.end() ? 0 : found->second;
        known += times ? 1 : 0;
        const int state = record->state.load();
        if (state < StateNotVerified || state > StateError)
            return QStringLiteral("%1 has state %2").arg(QFile::decodeName(record->fileName)).arg(state);
        const bool final = state >= StateIntact;
        if (times != (final ? 1 : 0))
            return QStringLiteral("%1 in state %2 is in %3 result lists")
                .arg(QFile::decodeName(record->fileName))
                .arg(state)
                .arg(times);
        if (state == StateError && record->error == 0)
            return QStringLiteral("%1 in state 5 without errno").arg(QFile::decodeName(record->fileName));
        if ((state == StateIntact || state == StateModified) && !record->curSum)
            return QStringLiteral("%1 hashed without a sum").arg(QFile::decodeName(record->fileName));
    }
    if (known != listed.size())
        return QStringLiteral("%1 result list entries point outside files").arg(listed.size() - known);
    if (count_checked != count)
        return QStringLiteral("count_checked %1, result lists hold %2").arg(count_checked).arg(count);
    if (size_checked != size)
        return QStringLiteral("size_checked %1, listed records sum to %2").arg(size_checked).arg(size);
    return QString();
}

// Peak resident set of this process so far, in MiB.
inline double peakRssMiB()
{
    struct rusage usage {
    };
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Answers every modal message box that opens, from the event loop, with its Ok
// button (or by closing it), and remembers the texts.
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { answer(); });
        timer.start();
    }
    QStringList texts;

private:
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        texts << box->text();
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }
    QTimer timer;
};

} // namespace stress
