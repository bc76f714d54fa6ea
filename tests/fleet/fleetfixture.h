#pragma once

// Shared by the fleet tests: hosts of a fleet made on this machine, each a
// tree of files with its media point and checksum list, one file tampered
// with as the host's kind says, and what its check must end in.

#include "cli/clifixture.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegExp>

#include <sys/stat.h>
#include <vector>

enum class HostKind {
    Intact,
    Modified, // b.txt changed after listing
    NotFound, // c.txt removed
    Error, // a.txt replaced by a directory
    NothingChecked, // every file dropped by the filters
    Malformed, // the list has a malformed line, checked with --strict
    NonUtf8, // a file whose name is not UTF-8, changed
    Failed, // the media point holds no list
};

// What the check of a host of a kind ends in.
struct HostOutcome {
    int exitStatus;
    QByteArray counts[6]; // listed, checked, intact, modified, not found, errors
    QByteArray status; // the status column: "1 modified"
    QByteArray detail; // after the status in the host's heading, or empty
};

inline HostOutcome expectedOutcome(HostKind kind)
{
    switch (kind) {
    case HostKind::Intact:
        return { 0, { "3", "3", "3", "0", "0", "0" }, "0 intact", "" };
    case HostKind::Modified:
    case HostKind::NonUtf8:
        return { 1, { "3", "3", "2", "1", "0", "0" }, "1 modified", "" };
    case HostKind::NotFound:
        return { 2, { "3", "3", "2", "0", "1", "0" }, "2 incomplete", "" };
    case HostKind::Error:
        return { 2, { "3", "3", "2", "0", "0", "1" }, "2 incomplete", "" };
    case HostKind::NothingChecked:
        return { 4, { "3", "0", "0", "0", "0", "0" }, "4 nothing checked", ": listed 3, dropped 3" };
    case HostKind::Malformed:
        return { 5, { "3", "3", "3", "0", "0", "0" }, "5 malformed list", ": 1 malformed line" };
    case HostKind::Failed:
        break;
    }
    return { 3, { "0", "0", "0", "0", "0", "0" }, "3 failed", "" }; // detail: the check's complaint
}

// A host's tree under root/name: files/ with three files, media/gostsums.txt
// listing them, then the change its kind makes.
class FleetHost
{
public:
    FleetHost(const QByteArray &root, const QByteArray &name, HostKind kind)
        : name(name)
        , kind(kind)
        , base(root + "/" + name)
    {
        ok = QDir().mkpath(QFile::decodeName(base + "/files")) && QDir().mkpath(QFile::decodeName(media()));
        const QByteArray second = kind == HostKind::NonUtf8 ? QByteArray("b\xff.txt") : QByteArray("b.txt");
        QByteArray list;
        for (const QByteArray &file : { QByteArray("a.txt"), second, QByteArray("c.txt") }) {
            const QByteArray path = base + "/files/" + file;
            ok = ok && writeFile(path, "content of " + name + "/" + file + "\n");
            list += digestOf(path) + "  " + path + "\n";
        }
        if (kind == HostKind::Malformed)
            list += "one-field-only\n";
        if (kind != HostKind::Failed)
            ok = ok && writeFile(media() + "/gostsums.txt", list);
        switch (kind) {
        case HostKind::Modified:
        case HostKind::NonUtf8:
            ok = ok && writeFile(base + "/files/" + second, "tampered\n");
            break;
        case HostKind::NotFound:
            ok = ok && ::unlink((base + "/files/c.txt").constData()) == 0;
            break;
        case HostKind::Error:
            ok = ok && ::unlink((base + "/files/a.txt").constData()) == 0
                && ::mkdir((base + "/files/a.txt").constData(), 0755) == 0;
            break;
        default:
            break;
        }
    }

    QByteArray media() const { return base + "/media"; }

    // The options of a check of this host, besides the report.
    std::vector<QByteArray> checkOptions() const
    {
        std::vector<QByteArray> options = { "check", "--media=" + media(), "--no-filters", "-j2", "-v" };
        if (kind == HostKind::NothingChecked)
            options.push_back("--ignore=.*");
        if (kind == HostKind::Malformed)
            options.push_back("--strict");
        return options;
    }

    QByteArray name;
    HostKind kind;
    QByteArray base;
    bool ok = false;
};

// The lines check -v printed for the files that are not intact, sorted.
inline QList<QByteArray> problemLines(const QByteArray &checkOutput)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : checkOutput.split('\n')) {
        if (!line.isEmpty() && !line.endsWith(": OK") && !line.startsWith("listed "))
            lines.append(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A table printed by summarize: its cells, split where two spaces or more
// part them, up to the blank line that ends it.
inline QList<QList<QByteArray>> tableCells(const QByteArray &output)
{
    QList<QList<QByteArray>> table;
    for (const QByteArray &line : output.split('\n')) {
        if (line.isEmpty())
            break;
        QList<QByteArray> cells;
        for (const QString &cell : QString::fromUtf8(line).split(QRegExp(QStringLiteral(" {2,}"))))
            cells.append(cell.trimmed().toUtf8());
        table.append(cells);
    }
    return table;
}

inline QList<QByteArray> tableHeader()
{
    return { "host", "time", "listed", "checked", "intact", "modified", "not found", "errors", "duration",
        "status", "list" };
}
