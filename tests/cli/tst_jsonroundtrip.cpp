// The JSON report written by check --json and read back by summarize's
// reader, in-process: every field the writer sets reaches the reader, and
// every count of the schema comes back with its own value.

#include "cli/cliexit.h"
#include "cli/fleet/fleetreport.h"
#include "cli/fleet/fleetsummary.h"
#include "cli/jsonreport.h"
#include "cli/jsonschema.h"
#include "engine/rundata.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cstring>

class JsonRoundTripTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { resetAll(); }
    void everyField();
    void countsOneByOne();
    void countThatCameLater();
    void everyExitStatus();

private:
    static IFI *addRecord(const char *name, IFIState state, const char *current = nullptr, int error = 0);
};

IFI *JsonRoundTripTest::addRecord(const char *name, IFIState state, const char *current, int error)
{
    IFI *record = new IFI(name, QByteArray(64, 'a').constData());
    if (current) {
        record->curSum = new char[64];
        memcpy(record->curSum, current, 64);
    }
    record->state.store(state);
    record->error = error;
    files.push_back(record);
    return record;
}

void JsonRoundTripTest::everyField()
{
    addRecord("/usr/bin/changed", StateModified, QByteArray(64, 'b').constData());
    addRecord("/usr/bin/gone", StateNotFound);
    addRecord("/usr/lib/caf\xe9\\x", StateError, nullptr, EISDIR);
    addRecord("/usr/bin/same", StateIntact, QByteArray(64, 'a').constData());
    JsonRun run;
    run.started = QDateTime::fromString(QStringLiteral("2026-12-18T03:12:44+01:00"), Qt::ISODate);
    run.durationMs = 12345;
    run.listPath = "/media/cdrom/gostsums.txt";
    run.summary = { 10, 1, 9, 5, 1, 1, 1, 2, 3 };
    run.exitStatus = ExitModified;
    run.failure = "cannot write the text report";
    run.runId = "run-7";
    run.allEntries = true;

    HostReport read;
    QCOMPARE(readHostReport(jsonReport(run), &read), QByteArray());
    QVERIFY(!read.host.isEmpty());
    QCOMPARE(QDateTime::fromString(read.started, Qt::ISODate), run.started);
    QCOMPARE(read.durationSeconds, 12.345);
    QCOMPARE(read.exitStatus, run.exitStatus);
    QCOMPARE(read.failure.toUtf8(), run.failure);
    QCOMPARE(read.runId.toUtf8(), run.runId);
    for (const JsonSchema::Count &count : JsonSchema::counts)
        QCOMPARE(read.counts.*count.field, run.summary.*count.field);
    // By the bytes of their paths; the escaped one comes back as its bytes.
    QCOMPARE(int(read.files.size()), 4);
    const QByteArray paths[]
        = { "/usr/bin/changed", "/usr/bin/gone", "/usr/bin/same", "/usr/lib/caf\xe9\\x" };
    const QByteArray states[] = { "modified", "not found", "intact", "error" };
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(read.files[size_t(i)].path, paths[i]);
        QCOMPARE(read.files[size_t(i)].state, states[i]);
    }
    QCOMPARE(read.files[3].error, QString::fromLocal8Bit(strerror(EISDIR)));
    QVERIFY(read.files[0].error.isEmpty());
}

// Each count in a run of its own, so that two fields swapped on either side
// cannot pass.
void JsonRoundTripTest::countsOneByOne()
{
    for (const JsonSchema::Count &count : JsonSchema::counts) {
        JsonRun run;
        run.started = QDateTime::currentDateTime();
        run.summary.*count.field = 7;
        HostReport read;
        QCOMPARE(readHostReport(jsonReport(run), &read), QByteArray());
        for (const JsonSchema::Count &other : JsonSchema::counts)
            QCOMPARE(read.counts.*other.field, uint64_t(&other == &count ? 7 : 0));
    }
}

// A report of the same format version from before the count existed.
void JsonRoundTripTest::countThatCameLater()
{
    JsonRun run;
    run.started = QDateTime::currentDateTime();
    run.summary.listed = 4;
    QJsonObject document = QJsonDocument::fromJson(jsonReport(run)).object();
    QJsonObject counts = document.value(QLatin1String(JsonSchema::Key::counts)).toObject();
    for (const JsonSchema::Count &count : JsonSchema::counts) {
        if (count.cameLater)
            counts.remove(QLatin1String(count.key));
    }
    document.insert(QLatin1String(JsonSchema::Key::counts), counts);
    HostReport read;
    QCOMPARE(readHostReport(QJsonDocument(document).toJson(), &read), QByteArray());
    QCOMPARE(read.counts.listed, uint64_t(4));
    QCOMPARE(read.counts.malformedSums, uint64_t(0));
    // One that was always there is still required.
    counts.remove(QStringLiteral("listed"));
    document.insert(QLatin1String(JsonSchema::Key::counts), counts);
    QCOMPARE(readHostReport(QJsonDocument(document).toJson(), &read),
        QByteArray("damaged report: missing field 'counts.listed'"));
}

// Every status check can write, the one of a reader of standard output that
// went away too, reads back; another does not.
void JsonRoundTripTest::everyExitStatus()
{
    for (const int status : std::initializer_list<int> { ExitIntact, ExitModified, ExitIncomplete,
             ExitFailure, ExitNothingChecked, ExitMalformed, ExitInterrupted, ExitReaderGone, 6 }) {
        JsonRun run;
        run.started = QDateTime::currentDateTime();
        run.exitStatus = status;
        HostReport read;
        const QByteArray problem = readHostReport(jsonReport(run), &read);
        if (status == 6) {
            QCOMPARE(
                problem, QByteArray("damaged report: field 'exitStatus' is not an exit status of check"));
            continue;
        }
        QCOMPARE(problem, QByteArray());
        QCOMPARE(read.exitStatus, status);
        if (status == ExitReaderGone) {
            FleetReport report;
            report.source = "host.json";
            report.report = read;
            const FleetView view = fleetView({ report });
            QCOMPARE(view.rows.value(0).value(9), QByteArray("141 output closed"));
            // No verdict of its own: the fleet counts it as a run that failed.
            QCOMPARE(fleetExitStatus({ report }), int(ExitFailure));
        }
    }
}

QTEST_GUILESS_MAIN(JsonRoundTripTest)
#include "tst_jsonroundtrip.moc"
