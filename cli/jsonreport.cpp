/*
 * Builds the JSON report of a check run: the facts of the run, its filters, counts and exit
 * status, then the entries for files and, if the run has them, mode changes and unlisted files.
 * jsonReport assembles the document from a JsonRun and the shared records in files, with one
 * helper for each kind of nested object. Key names come from JsonSchema. A path goes through
 * jsonPath, which escapes it only if it is not valid UTF-8, and pathValue then sets a second key
 * that says so.
 */
#include "cli/jsonreport.h"

#include "cli/filemode.h"
#include "cli/jsonschema.h"
#include "cli/listsignaturejson.h"
#include "engine/run/checksum.h"
#include "engine/run/outcome.h"
#include "engine/rundata.h"
#include "engine/system/terminalescape.h"
#include "engine/system/textescape.h"
#include "engine/system/utf8.h"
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

// A state without a row of its own reads "not checked" instead of failing.
const char *stateName(int state)
{
    const StateRow *row = stateRow(state);
    return row ? row->jsonName : "not checked";
}

// Wraps the name without copying or decoding it, so it has to be plain Latin-1 text that outlives
// the call.
QLatin1String key(const char *name)
{
    return QLatin1String(name);
}

} // namespace

// Returns the value for the caller to insert and, as a side effect, sets the flag in *object. The
// flag is written only when true: without it, a backslash in the path stands for itself.
QJsonValue pathValue(QJsonObject *object, const char *escapedKey, const QByteArray &path)
{
    bool escaped = false;
    const QString text = jsonPath(path, &escaped);
    if (escaped)
        object->insert(key(escapedKey), true);
    return text;
}

QJsonObject entryJson(const IFI *record, const LinkedSums *linkedSums)
{
    using namespace JsonSchema;
    QJsonObject entry;
    entry.insert(key(Key::path), pathValue(&entry, Key::pathEscaped, QByteArray(record->fileName)));
    entry.insert(key(Key::state), QString::fromLatin1(stateName(record->state.load())));
    QJsonArray expected;
    // One flag stands for the whole array. jsonPath overwrites its flag at each call, so the
    // results are gathered here, or only the last sum would count.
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
    // null when no checksum was computed. The sum is taken by its length, not up to a terminator.
    entry.insert(key(Key::computed),
        record->curSum ? QJsonValue(QString::fromLatin1(record->curSum, checksumDigits))
                       : QJsonValue(QJsonValue::Null));
    // The key is there in every entry, and null unless the outcome is one that comes with a
    // reason. strerror() gives text in the locale's encoding, hence fromLocal8Bit.
    entry.insert(key(Key::error),
        stateRow(record->state.load())->reason ? QJsonValue(QString::fromLocal8Bit(strerror(record->error)))
                                               : QJsonValue(QJsonValue::Null));
    if (linkedSums && linkedSums->intactOnlyByTarget(record))
        entry.insert(key(Key::intactByLinkTarget), true);
    return entry;
}

QJsonObject unlistedJson(const UnlistedEntry &found)
{
    using namespace JsonSchema;
    QJsonObject entry;
    entry.insert(key(Key::path), pathValue(&entry, Key::pathEscaped, found.path));
    entry.insert(
        key(Key::state), QLatin1String(found.state == UnlistedEntry::NotRead ? notReadState : unlistedState));
    entry.insert(key(Key::kind), QLatin1String(kindName(found.kind)));
    const QJsonValue null(QJsonValue::Null);
    // Without a successful stat, mode, owner and size are null, so that a reader can tell
    // "unknown" from a size of 0.
    entry.insert(
        key(Key::mode), found.statted ? QJsonValue(QString::fromLatin1(modeText(found.mode))) : null);
    entry.insert(key(Key::owner),
        found.statted ? QJsonValue(QString::fromUtf8(ownerText(found.uid, found.gid))) : null);
    entry.insert(key(Key::size), found.statted ? QJsonValue(double(found.size)) : null);
    // Directories are left out because setgid on a directory hands its group down to new files and
    // gives no privilege. For them, and for entries without a stat, both flags below are false.
    const QByteArray bits
        = found.statted && found.kind != EntryKind::Directory ? privilegeBits(found.mode) : QByteArray();
    entry.insert(key(Key::setuid), bits.contains("setuid"));
    entry.insert(key(Key::setgid), bits.contains("setgid"));
    // The counts of what lies below only make sense for a directory that is itself unlisted; other
    // entries do not have these keys.
    if (found.statted && found.kind == EntryKind::Directory && found.state == UnlistedEntry::Unlisted) {
        entry.insert(key(Key::filesBelow), double(found.filesBelow));
        entry.insert(key(Key::privilegedBelow), double(found.privilegedBelow));
        entry.insert(key(Key::filesBelowComplete), found.belowComplete);
    }
    entry.insert(
        key(Key::error), found.error ? QJsonValue(QString::fromLocal8Bit(strerror(found.error))) : null);
    return entry;
}

// The keys with "expected" hold the recorded mode and owner, the plain ones what was found now.
QJsonObject modeChangeJson(const ModeChange &change)
{
    using namespace JsonSchema;
    QJsonObject entry;
    entry.insert(key(Key::path), pathValue(&entry, Key::pathEscaped, change.path));
    entry.insert(key(Key::expectedMode), QString::fromLatin1(modeText(change.recorded.mode)));
    entry.insert(key(Key::mode), QString::fromLatin1(modeText(change.now.mode)));
    entry.insert(key(Key::expectedOwner), QString::fromUtf8(change.recorded.owner));
    entry.insert(key(Key::owner), QString::fromUtf8(change.now.owner));
    return entry;
}

QString hostName()
{
    // Zeroed, with one byte kept from gethostname(), because a name that is cut off may come
    // without a terminator.
    char name[HOST_NAME_MAX + 1] = {};
    // A failed call gives an empty host, for which the fleet table shows the report's source
    // instead.
    if (gethostname(name, sizeof name - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}

QString isoDuration(qint64 ms)
{
    // The milliseconds are padded to three digits: 83456 gives "PT83.456S" and 5 gives "PT0.005S";
    // without the padding, the latter would read as half a second. Seconds are not split into
    // minutes.
    return QStringLiteral("PT%1.%2S").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QJsonObject countsJson(const RunSummary &summary)
{
    QJsonObject counts;
    for (const JsonSchema::Count &count : JsonSchema::counts) {
        // writtenWhen points to a member of the summary. A count without one is always written,
        // others only when that member is not zero, so a missing key differs from a count of 0.
        if (!count.writtenWhen || summary.*count.writtenWhen)
            counts.insert(key(count.key), double(summary.*count.field));
    }
    return counts;
}

QString jsonPath(const QByteArray &path, bool *escaped)
{
    *escaped = !isValidUtf8(path);
    // A valid path is passed on as it stands, backslashes included, so it must not be unescaped on
    // reading; *escaped tells the two forms apart.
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
    // Four 32-bit numbers from the system's generator make 16 bytes, or 32 hex digits.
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
    document.insert(key(Key::listSignature), listSignatureJson(run.listSignature));
    QJsonObject filters;
    filters.insert(key(Key::force), QJsonArray::fromStringList(run.force));
    filters.insert(key(Key::ignore), QJsonArray::fromStringList(run.ignore));
    document.insert(key(Key::filters), filters);
    document.insert(key(Key::counts), countsJson(run.summary));
    document.insert(key(Key::exitStatus), run.exitStatus);
    // Both this key and the run identifier are left out when there is nothing to tell, so a reader
    // has to take them as optional.
    if (!run.failure.isEmpty())
        document.insert(key(Key::failure), QString::fromLocal8Bit(run.failure));
    if (!run.runId.isNull())
        document.insert(key(Key::runId), QString::fromUtf8(run.runId));
    std::vector<const IFI *> shown;
    for (const IFI *record : files) {
        const StateRow *row = stateRow(record->state.load());
        // A record whose state is not an outcome has no result to report.
        if (!row->outcome)
            continue;
        // Files without a problem are left out unless all entries are wanted. One exception stays
        // in: a file that is intact only by the target of its link, which entryJson marks.
        if (!row->problem && !run.allEntries
            && !(run.linkedSums && run.linkedSums->intactOnlyByTarget(record)))
            continue;
        shown.push_back(record);
    }
    // By the bytes of the path (as generate orders a list), not by the order
    // of the records, so that any reader can reproduce it.
    std::sort(shown.begin(), shown.end(),
        [](const IFI *a, const IFI *b) { return strcmp(a->fileName, b->fileName) < 0; });
    QJsonArray entries;
    for (const IFI *record : shown)
        entries.append(entryJson(record, run.linkedSums));
    document.insert(key(Key::entries), entries);
    // A null pointer leaves the key out, while an empty list gives an empty array: "not looked
    // for" and "none found" stay distinct. The unlisted files below work the same way.
    if (run.modeChanges) {
        QJsonArray changes;
        for (const ModeChange &change : *run.modeChanges)
            changes.append(modeChangeJson(change));
        document.insert(key(Key::modeChanges), changes);
    }
    if (run.unlisted) {
        QJsonArray unlisted;
        for (const UnlistedEntry &entry : *run.unlisted)
            unlisted.append(unlistedJson(entry));
        document.insert(key(Key::unlisted), unlisted);
    }
    // QJsonObject keeps its keys sorted, so the order of the insert calls above does not show in
    // the text.
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
