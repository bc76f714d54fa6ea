#pragma once

// Helpers shared by the stress tests: random file contents, checksum lists, the
// number of workers, and reports without their dated header. The shared test
// helpers (files, digests, the hang guard, the consistency check of the run
// data, figures of the process) come with it.

#include "support/filedigest.h"
#include "support/fixturefiles.h"
#include "support/hangguard.h"
#include "support/processfigures.h"
#include "support/rundatacheck.h"

#include <QByteArray>

#include <algorithm>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace stress
{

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
    return writeFile(listPath, text);
}

// At least four workers, more on a machine with more processors.
inline int workerCount()
{
    return int(std::max(4u, std::thread::hardware_concurrency()));
}

// A report without its dated header line, which differs from one writing to the next.
inline QByteArray withoutHeader(const QByteArray &report)
{
    const QByteArray header("Проверка целостности файлов ");
    const int start = report.indexOf(header);
    if (start < 0)
        return report;
    return report.left(start) + report.mid(report.indexOf('\n', start) + 1);
}

} // namespace stress
