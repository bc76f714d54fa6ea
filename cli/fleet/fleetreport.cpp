/*
 * Turns the bytes of one host's JSON report into a HostReport, or returns a message saying why it
 * cannot. readHostReport works in stages: JSON syntax, format and version, top-level fields and
 * counts, file entries, and last the findings. Fields reads typed values and keeps the first
 * problem in a text its owner tests, so a run of reads needs only one check at its end. The result
 * grows in a local HostReport and is copied out after the last stage, so a refused report leaves
 * the caller's object untouched.
 */
#include "cli/fleet/fleetreport.h"

#include "cli/jsonschema.h"
#include "cli/listedmodes.h"
#include "cli/unlisted.h"
#include "engine/system/terminalescape.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <sys/stat.h>

namespace
{

// Largest count a JSON number carries exactly.
constexpr double maxExactCount = 9007199254740992.0; // 2^53
// Longest run a check can report: it measures in milliseconds, a signed
// 64-bit count. Anything longer is no duration, and would overflow the
// integer seconds the table shows.
constexpr double maxDurationSeconds = 9223372036854775807.0 / 1000.0;

// The fields of one JSON object, read by name; the first problem is kept and
// every read after it yields a default.
class Fields
{
public:
    // problem must outlive this object and start empty, because fail writes only into an empty
    // text. Several readers may share one, as the top level and the counts do in readHostReport;
    // the earliest problem of either then stands. The prefix serves the messages only:
    // "entries[2]." and the key "path" give 'entries[2].path'.
    Fields(const QJsonObject &object, const QByteArray &prefix, QByteArray *problem)
        : object(object)
        , prefix(prefix)
        , problem(problem)
    {
    }

    // An absent key is reported here and comes back undefined, which the typed readers leave out
    // of their own type test. A JSON null is not absent: it passes here and then fails that test.
    QJsonValue required(const char *key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            fail("missing field " + name(key));
        return value;
    }

    QString text(const char *key)
    {
        const QJsonValue value = required(key);
        if (!value.isUndefined() && !value.isString())
            fail("field " + name(key) + " is not a string");
        return value.toString();
    }

    // Absent or null: no text.
    QString optionalText(const char *key)
    {
        // Only absence and null are excused; a number, say, still goes to text and is reported
        // there.
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isUndefined() || value.isNull() ? QString() : text(key);
    }

    bool flag(const char *key)
    {
        const QJsonValue value = required(key);
        if (!value.isUndefined() && !value.isBool())
            fail("field " + name(key) + " is not true or false");
        return value.toBool();
    }

    bool optionalFlag(const char *key)
    {
        // Here only absence stands for false; a null is reported as a wrong type, unlike in
        // optionalText.
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            return false;
        if (!value.isBool())
            fail("field " + name(key) + " is not true or false");
        return value.toBool();
    }

    double number(const char *key)
    {
        const QJsonValue value = required(key);
        if (!value.isUndefined() && !value.isDouble())
            fail("field " + name(key) + " is not a number");
        return value.toDouble();
    }

    // Absent: 0.
    bool has(const char *key) const { return !object.value(QLatin1String(key)).isUndefined(); }

    uint64_t optionalCount(const char *key)
    {
        return object.value(QLatin1String(key)).isUndefined() ? 0 : count(key);
    }

    uint64_t count(const char *key)
    {
        // The range is tested before the cast, since converting a double that uint64_t cannot hold
        // is undefined. 2.5 is refused because floor gives 2. A missing or wrongly typed field
        // arrives as 0, with its problem already kept.
        const double value = number(key);
        if (value < 0 || value > maxExactCount || std::floor(value) != value) {
            fail("field " + name(key) + " is not a count");
            return 0;
        }
        return uint64_t(value);
    }

    QJsonObject objectField(const char *key)
    {
        const QJsonValue value = required(key);
        if (!value.isUndefined() && !value.isObject())
            fail("field " + name(key) + " is not an object");
        return value.toObject();
    }

    QJsonArray array(const char *key)
    {
        const QJsonValue value = required(key);
        if (!value.isUndefined() && !value.isArray())
            fail("field " + name(key) + " is not an array");
        return value.toArray();
    }

    QByteArray name(const char *key) const { return "'" + prefix + key + "'"; }
    void fail(const QByteArray &text)
    {
        if (problem->isEmpty())
            *problem = text;
    }

private:
    const QJsonObject object;
    const QByteArray prefix;
    QByteArray *problem;
};

// jsonPath writes lowercase digits only.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A JSON value as a message shows it: 2, "text", [1].
QByteArray shownValue(const QJsonValue &value)
{
    // A QJsonDocument holds an object or an array, not a bare value, so the value is wrapped in an
    // array and the brackets are cut off again: 2 becomes [2], then 2.
    const QByteArray array = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The format and its version decide whether the rest can be read at all.
QByteArray formatProblem(const QJsonObject &document)
{
    // The texts returned here are whole messages that readHostReport passes on as they are. The
    // format comes first, because a version number means nothing until the format is known to be
    // this one.
    const QJsonValue format = document.value(QLatin1String(JsonSchema::Key::format));
    if (format.isUndefined())
        return "not a report of 'kavu-integrity-cli check --json': it has no field 'format'";
    if (format.toString() != QLatin1String(JsonSchema::format))
        return "unknown report format " + shownValue(format) + " (this program reads \"" + JsonSchema::format
            + "\")";
    const QJsonValue version = document.value(QLatin1String(JsonSchema::Key::formatVersion));
    if (version.isUndefined())
        return "damaged report: missing field 'formatVersion'";
    if (!version.isDouble() || version.toDouble() != JsonSchema::formatVersion)
        return "unsupported report format version " + shownValue(version) + " (this program reads version "
            + QByteArray::number(JsonSchema::formatVersion) + ")";
    return QByteArray();
}

// A report of a check from before lists were signed has no listSignature.
QByteArray readSignature(const QJsonObject &top, ReportedSignature *signature)
{
    namespace Key = JsonSchema::Key;
    const QJsonValue value = top.value(QLatin1String(Key::listSignature));
    if (value.isUndefined())
        return QByteArray();
    if (!value.isObject())
        return "field '" + QByteArray(Key::listSignature) + "' is not an object";
    // This problem goes back without the words "damaged report", which readHostReport puts in
    // front; readFiles and readFindings return texts that already have them.
    QByteArray problem;
    Fields object(value.toObject(), QByteArray(Key::listSignature) + '.', &problem);
    // Set only when the field exists, so that a report without signature data can be told from one
    // whose list was not verified.
    signature->recorded = true;
    signature->verified = object.flag(Key::verified);
    signature->signer = object.optionalText(Key::signer);
    signature->reason = object.optionalText(Key::reason);
    // A verified list has to name its signer; for an unverified one both signer and reason may be
    // absent.
    if (problem.isEmpty() && signature->verified && signature->signer.isEmpty())
        problem = "field " + object.name(Key::signer) + " is missing for a verified list";
    return problem;
}

QByteArray readFiles(const QJsonArray &entries, std::vector<ReportedFile> *files)
{
    namespace Key = JsonSchema::Key;
    for (int i = 0; i < entries.size(); ++i) {
        const QByteArray prefix = "entries[" + QByteArray::number(i) + "].";
        if (!entries[i].isObject())
            return "damaged report: 'entries[" + QByteArray::number(i) + "]' is not an object";
        // Each entry starts with an empty problem and its own prefix, so the message names the
        // entry at fault. Entries appended before a bad one stay in files; readHostReport then
        // drops its local report with them.
        QByteArray problem;
        Fields entry(entries[i].toObject(), prefix, &problem);
        ReportedFile file;
        const QString path = entry.text(Key::path);
        const bool escaped = entry.optionalFlag(Key::pathEscaped);
        const QString state = entry.text(Key::state);
        file.error = entry.optionalText(Key::error);
        if (problem.isEmpty() && !JsonSchema::isEntryState(state.toUtf8()))
            problem = "field " + entry.name(Key::state) + " has the unknown value '" + state.toUtf8() + "'";
        if (problem.isEmpty()) {
            // The flag alone decides whether the path is decoded: without it, a backslash is an
            // ordinary character of the file's name.
            if (!escaped)
                file.path = path.toUtf8();
            else if (!unescapeJsonPath(path, &file.path))
                problem = "field " + entry.name(Key::path) + " is not an escaped path";
        }
        if (!problem.isEmpty())
            return "damaged report: " + problem;
        file.state = state.toUtf8();
        files->push_back(file);
    }
    return QByteArray();
}

// problem must be the same text that entry reports into, because a failed read shows only there.
// After a failed read *path is not touched. The callers in readFindings ignore the result and test
// problem instead.
bool pathOf(Fields &entry, QByteArray *path, QByteArray *problem)
{
    namespace Key = JsonSchema::Key;
    const QString text = entry.text(Key::path);
    const bool escaped = entry.optionalFlag(Key::pathEscaped);
    if (!problem->isEmpty())
        return false;
    if (!escaped)
        *path = text.toUtf8();
    else if (!unescapeJsonPath(text, path))
        *problem = "field " + entry.name(Key::path) + " is not an escaped path";
    return problem->isEmpty();
}

// Four octal digits, as check writes a mode.
bool modeOf(const QString &text, mode_t *mode)
{
    bool ok = text.size() == 4;
    *mode = mode_t(text.toUInt(&ok, 8));
    return ok && text.size() == 4;
}

// check --unlisted's findings and the mode changes, as lines: what the
// fleet's sections show of them.
QByteArray readFindings(Fields &fields, const QJsonObject &top, QList<QByteArray> *lines)
{
    namespace Key = JsonSchema::Key;
    const auto arrayOf = [&](const char *key) {
        return top.contains(QLatin1String(key)) ? fields.array(key) : QJsonArray();
    };
    const QJsonArray unlisted = arrayOf(Key::unlisted);
    for (int i = 0; i < unlisted.size(); ++i) {
        QByteArray problem;
        Fields entry(
            unlisted[i].toObject(), QByteArray(Key::unlisted) + '[' + QByteArray::number(i) + "].", &problem);
        UnlistedEntry found;
        pathOf(entry, &found.path, &problem);
        const QString state = entry.text(Key::state);
        const QString kind = entry.text(Key::kind);
        found.reason = entry.optionalText(Key::error).toUtf8();
        const QString mode = entry.optionalText(Key::mode);
        // These flags, false when absent, replace the same two bits of the mode further down: a
        // mode of "4755" without a setuid flag ends as 0755, and "0755" with setuid true as 4755.
        const bool setuid = entry.optionalFlag(Key::setuid), setgid = entry.optionalFlag(Key::setgid);
        // toObject gives an empty object for any other value, so the reads above have by now
        // complained of missing fields. Returning here first gives the message that fits.
        if (!unlisted[i].isObject())
            return "damaged report: '" + QByteArray(Key::unlisted) + '[' + QByteArray::number(i)
                + "]' is not an object";
        // From here each test runs only while problem is empty, so none of them judges the default
        // left by a failed read and the first complaint stands.
        if (problem.isEmpty() && state != QLatin1String(JsonSchema::unlistedState)
            && state != QLatin1String(JsonSchema::notReadState))
            problem = "field " + entry.name(Key::state) + " has the unknown value '" + state.toUtf8() + "'";
        if (problem.isEmpty() && !kindNamed(kind.toUtf8(), &found.kind))
            problem = "field " + entry.name(Key::kind) + " has the unknown value '" + kind.toUtf8() + "'";
        if (problem.isEmpty() && !mode.isNull() && !modeOf(mode, &found.mode))
            problem = "field " + entry.name(Key::mode) + " is not a mode";
        // The counts of what lies below are read only for an unlisted directory that has a mode;
        // anything else keeps the defaults of UnlistedEntry. A report that does not say whether
        // the counts are complete is taken to have complete ones.
        if (problem.isEmpty() && found.kind == EntryKind::Directory && state == QLatin1String("unlisted")
            && !mode.isNull()) {
            found.filesBelow = entry.optionalCount(Key::filesBelow);
            found.privilegedBelow = entry.optionalCount(Key::privilegedBelow);
            const QJsonValue complete = unlisted[i].toObject().value(QLatin1String(Key::filesBelowComplete));
            found.belowComplete = !complete.isBool() || complete.toBool();
        }
        if (!problem.isEmpty())
            return "damaged report: " + problem;
        found.state = state == QLatin1String("unlisted") ? UnlistedEntry::Unlisted : UnlistedEntry::NotRead;
        // A mode in the report is the sign that the check could stat the entry.
        found.statted = !mode.isNull();
        // The bits are the report's word, whatever its mode says.
        found.mode
            = (found.mode & ~mode_t(S_ISUID | S_ISGID)) | (setuid ? S_ISUID : 0) | (setgid ? S_ISGID : 0);
        // The reason is free text out of the report, so it is escaped before it becomes part of a
        // line. The flag is needed for the call only and is not read afterwards.
        bool escaped = false;
        found.reason = found.reason.isEmpty() ? QByteArray("unknown") : escapedName(found.reason, &escaped);
        lines->append(unlistedLine(found).chopped(1));
    }
    const QJsonArray changes = arrayOf(Key::modeChanges);
    for (int i = 0; i < changes.size(); ++i) {
        QByteArray problem;
        Fields entry(changes[i].toObject(), QByteArray(Key::modeChanges) + '[' + QByteArray::number(i) + "].",
            &problem);
        ModeChange change;
        pathOf(entry, &change.path, &problem);
        const QString expectedMode = entry.text(Key::expectedMode), mode = entry.text(Key::mode);
        change.recorded.owner = entry.text(Key::expectedOwner).toUtf8();
        change.now.owner = entry.text(Key::owner).toUtf8();
        if (!changes[i].isObject())
            return "damaged report: '" + QByteArray(Key::modeChanges) + '[' + QByteArray::number(i)
                + "]' is not an object";
        if (problem.isEmpty()
            && (!modeOf(expectedMode, &change.recorded.mode) || !modeOf(mode, &change.now.mode)))
            problem = "field " + entry.name(Key::mode) + " is not a mode";
        if (!problem.isEmpty())
            return "damaged report: " + problem;
        // One change may give several lines. Splitting a text that ends in a newline leaves an
        // empty last piece, which must not become a finding.
        for (const QByteArray &line : modeChangeLines(change).split('\n')) {
            if (!line.isEmpty())
                lines->append(line);
        }
    }
    return QByteArray();
}

} // namespace

bool unescapeJsonPath(const QString &text, QByteArray *path)
{
    // Decoding works on bytes, since an escape stands for one byte and the bytes of a path need
    // not form valid UTF-8. *path is set only on success.
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\\') {
            out += bytes[i];
            continue;
        }
        // The doubled backslash is tested before the \x form, so that an escaped backslash
        // followed by x41 stays the text \x41 and does not turn into the letter A.
        if (i + 1 < bytes.size() && bytes[i + 1] == '\\') {
            out += '\\';
            ++i;
            continue;
        }
        // i + 3 is the last character of an escape, so this bound covers both digits. For \x0a,
        // high is 0 and low is 10, which gives byte 10; i then moves on by 3 and the loop adds the
        // fourth. A bad first digit makes low negative too, so one test catches both.
        const int high = i + 3 < bytes.size() && bytes[i + 1] == 'x' ? hexDigit(bytes[i + 2]) : -1;
        const int low = high >= 0 ? hexDigit(bytes[i + 3]) : -1;
        if (low < 0)
            return false;
        out += char(high * 16 + low);
        i += 3;
    }
    *path = out;
    return true;
}

QByteArray readHostReport(const QByteArray &document, HostReport *report)
{
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(document, &parseError);
    // fromJson returns a null document when parsing fails, and only then does parseError have
    // something to tell.
    if (json.isNull())
        return "not a JSON document: " + parseError.errorString().toUtf8() + " at byte "
            + QByteArray::number(parseError.offset);
    if (!json.isObject())
        return "not a report of 'kavu-integrity-cli check --json': the document is not an object";
    const QJsonObject top = json.object();
    const QByteArray format = formatProblem(top);
    if (!format.isEmpty())
        return format;

    namespace Key = JsonSchema::Key;
    QByteArray problem;
    // The top level has no prefix, so its fields are named bare in messages. This reader and the
    // one for the counts share problem, and all reads down to the entries array are made before it
    // is tested.
    Fields fields(top, QByteArray(), &problem);
    HostReport read;
    read.host = fields.text(Key::host);
    read.started = fields.text(Key::started);
    read.durationSeconds = fields.number(Key::durationSeconds);
    const double exitStatus = fields.number(Key::exitStatus);
    read.failure = fields.optionalText(Key::failure);
    read.runId = fields.optionalText(Key::runId);
    Fields counts(fields.objectField(Key::counts), QByteArray(Key::counts) + '.', &problem);
    // The table names each count's key and the member it fills. A count that came later may be
    // missing and is then 0; a missing older one is a problem.
    for (const JsonSchema::Count &count : JsonSchema::counts) {
        read.counts.*count.field
            = count.cameLater ? counts.optionalCount(count.key) : counts.count(count.key);
        // The key's presence, not its value, sets the flag, so a count of 0 that was written
        // differs from one that was not.
        if (count.writtenWhen && counts.has(count.key))
            read.counts.*count.writtenWhen = true;
    }
    const QJsonArray entries = fields.array(Key::entries);
    // Each check below needs an empty problem, so the first failure is the one reported and no
    // check looks at default values.
    if (problem.isEmpty())
        problem = readSignature(top, &read.listSignature);
    if (problem.isEmpty() && !JsonSchema::isStartedText(read.started))
        problem = "field 'started' is not an ISO 8601 time";
    if (problem.isEmpty() && !(read.durationSeconds >= 0 && read.durationSeconds <= maxDurationSeconds))
        problem = "field 'durationSeconds' is not a duration";
    // The status is still a double here and is checked before any cast to int, which would be
    // undefined for a number int cannot hold. The comparison with the counts relies on this order.
    if (problem.isEmpty() && !JsonSchema::isExitStatus(exitStatus))
        problem = "field 'exitStatus' is not an exit status of check";
    if (problem.isEmpty() && !JsonSchema::countsAgreeWithStatus(read.counts, int(exitStatus)))
        problem = "the counts do not agree with 'exitStatus' " + QByteArray::number(int(exitStatus));
    if (!problem.isEmpty())
        return "damaged report: " + problem;
    read.exitStatus = int(exitStatus);
    // The entries were fetched above with the other fields, so by now they are known to be an
    // array; only their contents remain to be checked.
    const QByteArray filesProblem = readFiles(entries, &read.files);
    if (!filesProblem.isEmpty())
        return filesProblem;
    const QByteArray findingsProblem = readFindings(fields, top, &read.findings);
    if (!findingsProblem.isEmpty())
        return findingsProblem;
    *report = read;
    return QByteArray();
}
