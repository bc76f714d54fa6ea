#include "cli/jsonreport.h"

#include "cli/filemode.h"
#include "cli/jsonschema.h"
#include "engine/outcome.h"
#include "engine/rundata.h"
#include "engine/terminalescape.h"
#include "engine/textescape.h"
#include "engine/utf8.h"
#include "version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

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

QLatin1String key(const char *name)
{
    return QLatin1String(name);
}

QJsonValue pathValue(QJsonObject *object, const char *escapedKey, const QByteArray &path)
{
    bool escaped = false;
    const QString text = jsonPath(path, &escaped);
    if (escaped)
        object->insert(key(escapedKey), true);
    return text;
}

} // namespace

QJsonObject entryJson(const IFI *record)
{
    using namespace JsonSchema;
    QJsonObject entry;
    entry.insert(key(Key::path), pathValue(&entry, Key::pathEscaped, QByteArray(record->fileName)));
    entry.insert(key(Key::state), QString::fromLatin1(stateName(record->state.load())));
    QJsonArray expected;
    bool sumEscaped = false;
    // The record keeps its sums with the one added last first.
    for (auto sum = record->sums.rbegin(); sum != record->sums.rend(); ++sum) {
        bool escaped = false;
        expected.append(jsonPath(QByteArray(*sum), &escaped));
        sumEscaped = sumEscaped || escaped;
    }
    entry.insert(key(Key::expected), expected);
    if (sumEscaped)
        entry.insert(key(Key::expectedEscaped), true);
    entry.insert(key(Key::computed),
        record->curSum ? QJsonValue(QString::fromLatin1(record->curSum, 64)) : QJsonValue(QJsonValue::Null));
    entry.insert(key(Key::error),
        stateRow(record->state.load())->reason ? QJsonValue(QString::fromLocal8Bit(strerror(record->error)))
                                               : QJsonValue(QJsonValue::Null));
    return entry;
}

QJsonObject unlistedJson(const UnlistedEntry &found)
{
    QJsonObject entry;
    entry.insert(key(JsonSchema::Key::path), pathValue(&entry, JsonSchema::Key::pathEscaped, found.path));
    entry.insert(QStringLiteral("state"),
        found.state == UnlistedEntry::NotRead ? QStringLiteral("not read") : QStringLiteral("unlisted"));
    entry.insert(QStringLiteral("kind"), QString::fromLatin1(kindName(found.kind)));
    const QJsonValue null(QJsonValue::Null);
    entry.insert(
        QStringLiteral("mode"), found.statted ? QJsonValue(QString::fromLatin1(modeText(found.mode))) : null);
    entry.insert(QStringLiteral("owner"),
        found.statted ? QJsonValue(QString::fromUtf8(ownerText(found.uid, found.gid))) : null);
    entry.insert(QStringLiteral("size"), found.statted ? QJsonValue(double(found.size)) : null);
    const QByteArray bits
        = found.statted && found.kind != EntryKind::Directory ? privilegeBits(found.mode) : QByteArray();
    entry.insert(QStringLiteral("setuid"), bits.contains("setuid"));
    entry.insert(QStringLiteral("setgid"), bits.contains("setgid"));
    if (found.statted && found.kind == EntryKind::Directory && found.state == UnlistedEntry::Unlisted) {
        entry.insert(QStringLiteral("filesBelow"), double(found.filesBelow));
        entry.insert(QStringLiteral("privilegedBelow"), double(found.privilegedBelow));
        entry.insert(QStringLiteral("filesBelowComplete"), found.belowComplete);
    }
    entry.insert(QStringLiteral("error"),
        found.error ? QJsonValue(QString::fromLocal8Bit(strerror(found.error))) : null);
    return entry;
}

namespace
{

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
    // JSON strings carry every code point: only the bytes outside UTF-8 are escaped.
    static const EscapeRules rules = { nullptr, nullptr, true };
    std::string text;
    text.reserve(size_t(path.size()));
    appendEscaped(text, path.constData(), size_t(path.size()), rules);
    return QString::fromUtf8(text.data(), int(text.size()));
}

QByteArray randomRunId()
{
    quint32 bits[4];
    QRandomGenerator::system()->fillRange(bits);
    return QByteArray(reinterpret_cast<const char *>(bits), sizeof bits).toHex();
}

QByteArray jsonReport(const JsonRun &run)
{
    using namespace JsonSchema;
    QJsonObject document;
    document.insert(key(Key::format), QLatin1String(JsonSchema::format));
    document.insert(key(Key::formatVersion), JsonSchema::formatVersion);
    document.insert(key(Key::program), QLatin1String(JsonSchema::program));
    document.insert(key(Key::programVersion), QStringLiteral(KAVU_VERSION));
    document.insert(key(Key::host), hostName());
    document.insert(key(Key::started), startedText(run.started));
    document.insert(key(Key::duration), isoDuration(run.durationMs));
    document.insert(key(Key::durationSeconds), double(run.durationMs) / 1000.0);
    document.insert(key(Key::list), pathValue(&document, Key::listEscaped, run.listPath));
    QJsonObject filters;
    filters.insert(key(Key::force), QJsonArray::fromStringList(run.force));
    filters.insert(key(Key::ignore), QJsonArray::fromStringList(run.ignore));
    document.insert(key(Key::filters), filters);
    QJsonObject counts;
    for (const Count &count : JsonSchema::counts)
        counts.insert(key(count.key), double(run.summary.*count.field));
    document.insert(key(Key::counts), counts);
    document.insert(key(Key::exitStatus), run.exitStatus);
    if (!run.failure.isEmpty())
        document.insert(key(Key::failure), QString::fromLocal8Bit(run.failure));
    if (!run.runId.isNull())
        document.insert(key(Key::runId), QString::fromUtf8(run.runId));
    std::vector<const IFI *> shown;
    for (const IFI *record : files) {
        const StateRow *row = stateRow(record->state.load());
        if (!row->outcome || (!row->problem && !run.allEntries))
            continue;
        shown.push_back(record);
    }
    // By the bytes of the path (as generate orders a list), not by the order
    // of the records, so that any reader can reproduce it.
    std::sort(shown.begin(), shown.end(),
        [](const IFI *a, const IFI *b) { return strcmp(a->fileName, b->fileName) < 0; });
    QJsonArray entries;
    for (const IFI *record : shown)
        entries.append(entryJson(record));
    document.insert(key(Key::entries), entries);
    if (run.unlisted) {
        QJsonArray unlisted;
        for (const UnlistedEntry &entry : *run.unlisted)
            unlisted.append(unlistedJson(entry));
        document.insert(QStringLiteral("unlisted"), unlisted);
        counts.insert(key(Key::unlisted), double(run.summary.unlisted));
        counts.insert(key(Key::directoriesNotRead), double(run.summary.directoriesNotRead));
        document.insert(key(Key::counts), counts);
    }
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
