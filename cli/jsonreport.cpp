#include "cli/jsonreport.h"

#include "cli/listsignaturejson.h"
#include "cli/terminalescape.h"
#include "engine/outcome.h"
#include "engine/rundata.h"
#include "version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <climits>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace
{

const char *stateName(int state)
{
    const StateRow *row = stateRow(state);
    return row ? row->jsonName : "not checked";
}

QJsonValue pathValue(QJsonObject *object, const char *key, const QByteArray &path)
{
    bool escaped = false;
    const QString text = jsonPath(path, &escaped);
    if (escaped)
        object->insert(QString::fromLatin1(key) + QStringLiteral("Escaped"), true);
    return text;
}

QJsonObject entryOf(const IFI *record)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("path"), pathValue(&entry, "path", QByteArray(record->fileName)));
    entry.insert(QStringLiteral("state"), QString::fromLatin1(stateName(record->state.load())));
    QJsonArray expected;
    bool sumEscaped = false;
    // The record keeps its sums with the one added last first.
    for (auto sum = record->sums.rbegin(); sum != record->sums.rend(); ++sum) {
        bool escaped = false;
        expected.append(jsonPath(QByteArray(*sum), &escaped));
        sumEscaped = sumEscaped || escaped;
    }
    entry.insert(QStringLiteral("expected"), expected);
    if (sumEscaped)
        entry.insert(QStringLiteral("expectedEscaped"), true);
    entry.insert(QStringLiteral("computed"),
        record->curSum ? QJsonValue(QString::fromLatin1(record->curSum, 64)) : QJsonValue(QJsonValue::Null));
    entry.insert(QStringLiteral("error"),
        record->state.load() == StateError ? QJsonValue(QString::fromLocal8Bit(strerror(record->error)))
                                           : QJsonValue(QJsonValue::Null));
    return entry;
}

QString hostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}

QString isoDuration(qint64 ms)
{
    return QStringLiteral("PT%1.%2S").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

QString jsonPath(const QByteArray &path, bool *escaped)
{
    *escaped = !isValidUtf8(path);
    if (!*escaped)
        return QString::fromUtf8(path);
    QString text;
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < path.size();) {
        // The longest valid prefix from i is kept as it is.
        int valid = 0;
        for (int length = 1; length <= 4 && i + length <= path.size(); ++length) {
            if (isValidUtf8(path.mid(i, length))) {
                valid = length;
                break;
            }
        }
        if (valid > 0) {
            const QByteArray piece = path.mid(i, valid);
            text += piece == "\\" ? QStringLiteral("\\\\") : QString::fromUtf8(piece);
            i += valid;
        } else {
            const auto byte = static_cast<unsigned char>(path[i]);
            text += QStringLiteral("\\x") + QLatin1Char(digits[byte >> 4]) + QLatin1Char(digits[byte & 15]);
            ++i;
        }
    }
    return text;
}

QByteArray jsonReport(const JsonRun &run)
{
    QJsonObject document;
    document.insert(QStringLiteral("format"), QStringLiteral("kavu-integrity-check"));
    document.insert(QStringLiteral("formatVersion"), jsonFormatVersion);
    document.insert(QStringLiteral("program"), QStringLiteral("kavu-integrity-cli"));
    document.insert(QStringLiteral("programVersion"), QStringLiteral(KAVU_VERSION));
    document.insert(QStringLiteral("host"), hostName());
    document.insert(QStringLiteral("started"),
        run.started.toOffsetFromUtc(run.started.offsetFromUtc()).toString(Qt::ISODate));
    document.insert(QStringLiteral("duration"), isoDuration(run.durationMs));
    document.insert(QStringLiteral("durationSeconds"), double(run.durationMs) / 1000.0);
    document.insert(QStringLiteral("list"), pathValue(&document, "list", run.listPath));
    document.insert(QStringLiteral("listSignature"), listSignatureJson(run.listSignature));
    QJsonObject filters;
    filters.insert(QStringLiteral("force"), QJsonArray::fromStringList(run.force));
    filters.insert(QStringLiteral("ignore"), QJsonArray::fromStringList(run.ignore));
    document.insert(QStringLiteral("filters"), filters);
    const RunSummary &s = run.summary;
    QJsonObject counts;
    counts.insert(QStringLiteral("listed"), double(s.listed));
    counts.insert(QStringLiteral("dropped"), double(s.dropped));
    counts.insert(QStringLiteral("checked"), double(s.checked));
    counts.insert(QStringLiteral("intact"), double(s.intact));
    counts.insert(QStringLiteral("modified"), double(s.modified));
    counts.insert(QStringLiteral("notFound"), double(s.notFound));
    counts.insert(QStringLiteral("errors"), double(s.errors));
    counts.insert(QStringLiteral("malformedLines"), double(s.malformedLines));
    counts.insert(QStringLiteral("malformedChecksums"), double(s.malformedSums));
    document.insert(QStringLiteral("counts"), counts);
    document.insert(QStringLiteral("exitStatus"), run.exitStatus);
    if (!run.failure.isEmpty())
        document.insert(QStringLiteral("failure"), QString::fromLocal8Bit(run.failure));
    if (!run.runId.isNull())
        document.insert(QStringLiteral("runId"), QString::fromUtf8(run.runId));
    std::vector<const IFI *> shown;
    for (const IFI *record : files) {
        const int state = record->state.load();
        if (state == StateNotVerified || state == StateVerifying)
            continue;
        if (state == StateIntact && !run.allEntries)
            continue;
        shown.push_back(record);
    }
    // By the bytes of the path (as generate orders a list), not by the order
    // of the records, so that any reader can reproduce it.
    std::sort(shown.begin(), shown.end(),
        [](const IFI *a, const IFI *b) { return strcmp(a->fileName, b->fileName) < 0; });
    QJsonArray entries;
    for (const IFI *record : shown)
        entries.append(entryOf(record));
    document.insert(QStringLiteral("entries"), entries);
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
