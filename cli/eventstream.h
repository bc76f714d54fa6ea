#pragma once

#include "cli/runsummary.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>

// check --events FILE|-: the run as a stream of JSON objects, one per line
// (NDJSON), for collectors that read line-delimited JSON. A "start" event
// (list, host, run id), one event per problem ("modified", "not found",
// "error", "unlisted", "mode"), each carrying the object the JSON report has
// for it, and an "end" event (counts, exit status, failure). Every event
// names its host and run. Keys and escaping are the JSON report's
// (cli/jsonschema.h); the stream's schema is cli/events.schema.json.
//
// A FILE is appended to, as logs are, created with mode 0644 less the umask;
// each event is written whole with one write.
class EventStream
{
public:
    EventStream() = default;
    EventStream(const EventStream &) = delete;
    EventStream &operator=(const EventStream &) = delete;
    ~EventStream();

    // Opens FILE ("-": standard output). Returns the errno, or 0.
    int open(const QByteArray &target);
    bool isOpen() const { return fd >= 0; }

    void start(const QDateTime &started, const QByteArray &listPath, const QByteArray &runId);
    // event: the problem's name; fields: its object in the JSON report.
    void problem(const char *event, QJsonObject fields);
    void end(const RunSummary &summary, bool finished, int exitStatus, qint64 durationMs,
        const QByteArray &failure);

    // The errno of the first write that failed, or 0.
    int writeError() const { return error; }

private:
    void write(QJsonObject event);

    int fd = -1;
    bool ownsFd = false;
    int error = 0;
    QString host;
    QString runId;
};
