#pragma once

// Shared by the report tests: result lists filled with records of a chosen outcome
// and a tmpfs mount that goes away with its owner; the fixture files of the tests
// (support/fixturefiles.h) come with it.

#include "engine/rundata.h"
#include "support/fixturefiles.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <initializer_list>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Records added here go into the result list of their state; the fixture empties the
// lists and deletes the records when it goes.
class ResultFixture
{
public:
    ResultFixture() { clearResults(); }
    ~ResultFixture()
    {
        clearResults();
        for (IFI *record : records)
            delete record;
    }
    ResultFixture(const ResultFixture &) = delete;
    ResultFixture &operator=(const ResultFixture &) = delete;

    // sums: the first goes to the constructor, the others are added with addSum in order,
    // so the last one is the record's first sum.
    IFI *add(const QByteArray &name, std::initializer_list<const char *> sums, IFIState state,
        const char *current = nullptr, int error = 0)
    {
        IFI *record = new IFI(name.constData(), *sums.begin());
        for (auto sum = sums.begin() + 1; sum != sums.end(); ++sum)
            record->addSum(*sum);
        if (current) {
            record->curSum = new char[64];
            memcpy(record->curSum, current, 64);
        }
        record->error = error;
        record->state.store(state);
        record->addToResults();
        records.push_back(record);
        return record;
    }

    std::vector<IFI *> records;
};

// A small tmpfs on dir for as long as the object lives (root only).
class TmpfsMount
{
public:
    TmpfsMount(const QString &dir, const char *options)
        : path(QFile::encodeName(dir))
    {
        if (mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0)
            isMounted = true;
        else
            reason = QString::fromLocal8Bit(strerror(errno));
    }
    ~TmpfsMount()
    {
        if (isMounted)
            umount2(path.constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool mounted() const { return isMounted; }
    QString why() const { return reason; }
    bool remountReadOnly()
    {
        return mount(
                   nullptr, path.constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr)
            == 0;
    }

private:
    QByteArray path;
    bool isMounted = false;
    QString reason;
};

// The new file of a report being written into dir, which has no name there until
// it is complete and so is found among this process's descriptors: its stat, with
// st_mode 0 while there is none.
inline struct stat unnamedReport(const QString &dir)
{
    const QByteArray prefix = QFile::encodeName(QFileInfo(dir).canonicalFilePath()) + "/#";
    struct stat found = {};
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return found;
    while (const dirent *entry = readdir(fds)) {
        char target[PATH_MAX];
        const QByteArray link = QByteArray("/proc/self/fd/") + entry->d_name;
        const ssize_t length = readlink(link.constData(), target, sizeof target);
        struct stat st;
        if (length > 0 && QByteArray(target, int(length)).startsWith(prefix)
            && stat(link.constData(), &st) == 0 && st.st_size >= found.st_size)
            found = st;
    }
    closedir(fds);
    return found;
}

// The bytes written so far into that file; -1 while there is none.
inline qint64 unnamedReportBytes(const QString &dir)
{
    const struct stat st = unnamedReport(dir);
    return st.st_mode ? qint64(st.st_size) : -1;
}
