/*
 * Writes a run's events as lines of compact JSON to one descriptor. After open, start has to come
 * before the other events, because it stores the host and run id that write stamps on each of
 * them. The first failed write is remembered and silences all later ones, so a caller learns of
 * lost events only from writeError.
 */
#include "cli/eventstream.h"

#include "cli/jsonreport.h"
#include "cli/jsonschema.h"
#include "version.h"

#include <QJsonDocument>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{

QLatin1String key(const char *name)
{
    return QLatin1String(name);
}

// A local time's ISO text carries no offset; converting it to a fixed offset first adds one, such
// as +02:00.
QString isoNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

} // namespace

// Standard output is not the stream's own, so it stays open for the rest of the program.
EventStream::~EventStream()
{
    if (ownsFd)
        close(fd);
}

int EventStream::open(const QByteArray &target)
{
    if (target == "-") {
        fd = STDOUT_FILENO;
        return 0;
    }
    // O_APPEND puts each write at the file's current end, even when other processes append to it
    // too. On failure fd stays negative, so isOpen is false and write does nothing.
    fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return errno;
    ownsFd = true;
    return 0;
}

void EventStream::start(const QDateTime &started, const QByteArray &listPath, const QByteArray &runId)
{
    using namespace JsonSchema;
    host = hostName();
    // A null id stays null, which is how write knows to leave the field out.
    this->runId = runId.isNull() ? QString() : QString::fromUtf8(runId);
    QJsonObject event;
    event.insert(key(Key::event), QLatin1String(Event::start));
    event.insert(key(Key::format), QLatin1String(eventsFormat));
    event.insert(key(Key::formatVersion), eventsFormatVersion);
    event.insert(key(Key::program), QLatin1String(program));
    event.insert(key(Key::programVersion), QStringLiteral(KAVU_VERSION));
    event.insert(key(Key::started), started.toOffsetFromUtc(started.offsetFromUtc()).toString(Qt::ISODate));
    event.insert(key(Key::list), pathValue(&event, Key::listEscaped, listPath));
    write(event);
}

void EventStream::problem(const char *name, QJsonObject fields)
{
    // fields is the caller's object by value, so the name is added to a copy; insert would replace
    // an "event" field already there.
    fields.insert(key(JsonSchema::Key::event), QLatin1String(name));
    write(fields);
}

void EventStream::end(
    const RunSummary &summary, bool finished, int exitStatus, qint64 durationMs, const QByteArray &failure)
{
    using namespace JsonSchema;
    QJsonObject event;
    event.insert(key(Key::event), QLatin1String(Event::end));
    // A run that did not get to its verdict has no counts to give.
    if (finished)
        event.insert(key(Key::counts), countsJson(summary));
    event.insert(key(Key::exitStatus), exitStatus);
    event.insert(key(Key::duration), isoDuration(durationMs));
    event.insert(key(Key::durationSeconds), double(durationMs) / 1000.0);
    if (!failure.isEmpty())
        event.insert(key(Key::failure), QString::fromLocal8Bit(failure));
    write(event);
}

void EventStream::write(QJsonObject event)
{
    // Stopping after an error keeps later events from being joined to a line that was cut off.
    if (fd < 0 || error != 0)
        return;
    using namespace JsonSchema;
    event.insert(key(Key::host), host);
    event.insert(key(Key::time), isoNow());
    if (!runId.isNull())
        event.insert(key(Key::runId), runId);
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    qint64 done = 0;
    // A write may take only part of the line: if 100 of 300 bytes went out, the next call sends
    // the other 200. An interrupted call is repeated; a return of 0 sets no errno, so it is
    // recorded as EIO instead of looping forever.
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return;
        }
        done += n;
    }
}
