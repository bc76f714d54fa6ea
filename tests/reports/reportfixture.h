#pragma once

// Shared by the report tests: result lists filled with records of a chosen outcome,
// a directory listing that shows hidden files, and a tmpfs mount that goes away with
// its owner.

#include "engine/rundata.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <sys/mount.h>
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

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Every entry of dir, hidden ones included, sorted.
inline QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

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
