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

// Builds a JsonRun in memory, turns it into report bytes with jsonReport and parses them with
// readHostReport, so writer and reader are tested against each other without a process or a file.
// An empty string from the reader means it accepted the report; otherwise the string names the
// problem. Per-file records do not travel in the JsonRun: addRecord puts them in the shared list
// files, and they reach the report from there. Some tests change the JSON between writing and
// reading, to get reports the writer would not produce itself.
class JsonRoundTripTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row. The records live in shared
    // state, so without it those of everyField could show up in a later test's report.
    void cleanup() { resetAll(); }
    void everyField();
    void countsOneByOne();
    void countThatCameLater();
    void everyExitStatus();
    void countsAgainstStatus_data();
    void countsAgainstStatus();
    void startedAlone();

private:
    static IFI *addRecord(const char *name, IFIState state, const char *current = nullptr, int error = 0);
};

// Appends a record to the shared list and hands back the same pointer. A non-null current must
// point to at least 64 bytes, since that many are copied whatever its length.
IFI *JsonRoundTripTest::addRecord(const char *name, IFIState state, const char *current, int error)
{
    IFI *record = new IFI(name, QByteArray(64, 'a').constData());
    if (current) {
        // The checksum is 64 characters with no terminating NUL, so it must not be handled as a C
        // string.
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
    // The lone byte 0xe9 is not valid UTF-8 and the backslash follows it directly, so this path
    // cannot go into JSON text as it stands.
    addRecord("/usr/lib/caf\xe9\\x", StateError, nullptr, EISDIR);
    addRecord("/usr/bin/same", StateIntact, QByteArray(64, 'a').constData());
    JsonRun run;
    run.started = QDateTime::fromString(QStringLiteral("2026-12-18T03:12:44+01:00"), Qt::ISODate);
    run.durationMs = 12345;
    run.listPath = "/media/cdrom/gostsums.txt";
    // The numbers fit together, as status 1 needs: 10 listed less 1 dropped is 9 checked, and 6
    // intact, 1 modified, 1 not found and 1 error make 9. The last two are malformed lines and
    // malformed checksums. They are independent of the four records above.
    run.summary = { 10, 1, 9, 6, 1, 1, 1, 2, 3 };
    run.exitStatus = ExitModified;
    run.failure = "cannot write the text report";
    run.runId = "run-7";
    run.allEntries = true;
    run.listSignature.state = ListAuthenticity::Verified;
    run.listSignature.signatureFile = "/media/cdrom/gostsums.txt.p7s";
    run.listSignature.signer = QStringLiteral("CN=Release team");

    HostReport read;
    QCOMPARE(readHostReport(jsonReport(run), &read), QByteArray());
    QVERIFY(!read.host.isEmpty());
    QCOMPARE(QDateTime::fromString(read.started, Qt::ISODate), run.started);
    // 12345 ms in the run comes back as seconds.
    QCOMPARE(read.durationSeconds, 12.345);
    QCOMPARE(read.exitStatus, run.exitStatus);
    QCOMPARE(read.failure.toUtf8(), run.failure);
    QCOMPARE(read.runId.toUtf8(), run.runId);
    QVERIFY(read.listSignature.recorded && read.listSignature.verified);
    QCOMPARE(read.listSignature.signer, run.listSignature.signer);
    // Each schema entry holds a pointer to a RunSummary member, so a count added to the table is
    // compared here without a change to the test.
    for (const JsonSchema::Count &count : JsonSchema::counts)
        QCOMPARE(read.counts.*count.field, run.summary.*count.field);
    // By the bytes of their paths; the escaped one comes back as its bytes.
    QCOMPARE(int(read.files.size()), 4);
    // This order differs from the one the records were added in: /usr/lib/caf was third and comes
    // last. The states below are matched to the paths by index.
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
// cannot pass. A failed run's counts are read whatever they are.
void JsonRoundTripTest::countsOneByOne()
{
    for (const JsonSchema::Count &count : JsonSchema::counts) {
        JsonRun run;
        run.started = QDateTime::currentDateTime();
        run.exitStatus = ExitFailure;
        run.summary.*count.field = 7;
        // writtenWhen is a pointer to a flag in the summary, null for a count that has no such
        // condition.
        if (count.writtenWhen)
            run.summary.*count.writtenWhen = true; // the run the count concerns
        HostReport read;
        QCOMPARE(readHostReport(jsonReport(run), &read), QByteArray());
        // The entries are told apart by address, which works only because both loops take
        // references into the same table. With listed set to 7, for example, every other count
        // must read 0.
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
    run.exitStatus = ExitNothingChecked;
    QJsonObject document = QJsonDocument::fromJson(jsonReport(run)).object();
    QJsonObject counts = document.value(QLatin1String(JsonSchema::Key::counts)).toObject();
    // counts is a copy, so removing keys from it leaves the document as it was until the object is
    // inserted again.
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
    // The list type is spelled out because a braced list of mixed types cannot be deduced. 7
    // stands for a status that check does not have.
    for (const int status :
        std::initializer_list<int> { ExitIntact, ExitModified, ExitIncomplete, ExitFailure,
            ExitNothingChecked, ExitMalformed, ExitNotAuthentic, ExitInterrupted, ExitReaderGone, 7 }) {
        JsonRun run;
        run.started = QDateTime::currentDateTime();
        run.exitStatus = status;
        // Counts that lead to the status.
        run.summary.listed = 1;
        run.summary.checked = status == ExitNothingChecked ? 0 : 1;
        run.summary.dropped = 1 - run.summary.checked;
        // A reference to the one outcome that receives the checked file. For ExitIncomplete that
        // gives listed 1, checked 1, notFound 1; for ExitNothingChecked it gives dropped 1,
        // checked 0 and an outcome of 0.
        uint64_t &outcome = status == ExitModified ? run.summary.modified
            : status == ExitIncomplete             ? run.summary.notFound
                                                   : run.summary.intact;
        outcome = run.summary.checked;
        run.summary.malformedLines = status == ExitMalformed ? 1 : 0;
        HostReport read;
        const QByteArray problem = readHostReport(jsonReport(run), &read);
        if (status == 7) {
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
            // value() returns an empty default for a missing row or column, so a short table fails
            // the comparison instead of reading out of bounds.
            QCOMPARE(view.rows.value(0).value(9), QByteArray("141 output closed"));
            // No verdict of its own: the fleet counts it as a run that failed.
            QCOMPARE(fleetExitStatus({ report }), int(ExitFailure));
        }
    }
}

// Counts listed, dropped, checked, intact, modified, not found, errors,
// malformed lines, malformed checksums, unlisted, directories not read.
using Counts = std::vector<uint64_t>;
// Needed before the first addColumn or QFETCH of this type, as Qt Test keeps row values by their
// metatype.
Q_DECLARE_METATYPE(Counts)

void JsonRoundTripTest::countsAgainstStatus_data()
{
    QTest::addColumn<Counts>("counts");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("agree");

    // Rows may stop after the seventh count; countsAgainstStatus fills the rest with zeros.
    QTest::newRow("intact") << Counts { 3, 0, 3, 3, 0, 0, 0 } << 0 << true;
    QTest::newRow("intact, some dropped") << Counts { 5, 2, 3, 3, 0, 0, 0 } << 0 << true;
    QTest::newRow("modified, status 0") << Counts { 3, 0, 3, 2, 1, 0, 0 } << 0 << false;
    QTest::newRow("an error, status 0") << Counts { 3, 0, 3, 2, 0, 0, 1 } << 0 << false;
    QTest::newRow("missing, status 0 (--ignore-missing)") << Counts { 3, 0, 3, 2, 0, 1, 0 } << 0 << true;
    // Missing files may pass with status 0 only beside files that were found: the row above has 2
    // intact, this one none.
    QTest::newRow("all missing, status 0") << Counts { 3, 0, 3, 0, 0, 3, 0 } << 0 << false;
    QTest::newRow("nothing checked, status 0") << Counts { 3, 3, 0, 0, 0, 0, 0 } << 0 << false;
    QTest::newRow("a checked file without outcome") << Counts { 3, 0, 3, 2, 0, 0, 0 } << 0 << false;
    // 3 listed less 1 dropped leaves 2 kept, fewer than the 3 checked.
    QTest::newRow("more checked than kept") << Counts { 3, 1, 3, 3, 0, 0, 0 } << 0 << false;
    // 3 - 4 wraps to a huge number in uint64_t, so comparing checked with the difference alone
    // would not catch this row.
    QTest::newRow("more dropped than listed") << Counts { 3, 4, 0, 0, 0, 0, 0 } << 4 << false;
    QTest::newRow("modified") << Counts { 3, 0, 3, 2, 1, 0, 0 } << 1 << true;
    QTest::newRow("status 1, nothing modified") << Counts { 3, 0, 3, 3, 0, 0, 0 } << 1 << false;
    QTest::newRow("status 1 for unlisted files") << Counts { 3, 0, 3, 3, 0, 0, 0, 0, 0, 2, 0 } << 1 << true;
    QTest::newRow("unlisted files, status 0 (warn)") << Counts { 3, 0, 3, 3, 0, 0, 0, 0, 0, 2, 0 } << 0 << true;
    QTest::newRow("missing") << Counts { 3, 0, 3, 2, 0, 1, 0 } << 2 << true;
    // One file modified and one missing is status 1, as a modification outranks an incomplete
    // check.
    QTest::newRow("status 2, modified") << Counts { 3, 0, 3, 1, 1, 1, 0 } << 2 << false;
    QTest::newRow("status 2, all intact") << Counts { 3, 0, 3, 3, 0, 0, 0 } << 2 << false;
    QTest::newRow("status 2, a directory not read")
        << Counts { 3, 0, 3, 3, 0, 0, 0, 0, 0, 0, 1 } << 2 << true;
    QTest::newRow("nothing checked") << Counts { 3, 3, 0, 0, 0, 0, 0 } << 4 << true;
    QTest::newRow("all missing (--ignore-missing)") << Counts { 3, 0, 3, 0, 0, 3, 0 } << 4 << true;
    QTest::newRow("status 4, one intact") << Counts { 3, 0, 3, 1, 0, 2, 0 } << 4 << false;
    // Malformed lines outrank the modified file here. The same counts agree with status 1 further
    // down, because the counts do not tell whether --strict was given.
    QTest::newRow("malformed (--strict)") << Counts { 3, 0, 3, 2, 1, 0, 0, 1, 0 } << 5 << true;
    QTest::newRow("malformed checksum (--strict)") << Counts { 3, 0, 3, 3, 0, 0, 0, 0, 1 } << 5 << true;
    QTest::newRow("status 5, nothing malformed") << Counts { 3, 0, 3, 3, 0, 0, 0 } << 5 << false;
    QTest::newRow("malformed, not strict") << Counts { 3, 0, 3, 2, 1, 0, 0, 1, 0 } << 1 << true;
    // 3 intact out of 2 checked is impossible for a finished run, yet accepted with status 3; the
    // interrupted row, 1 intact of 0 checked, is alike.
    QTest::newRow("failed, counts as they were") << Counts { 3, 0, 2, 3, 0, 0, 0 } << 3 << true;
    QTest::newRow("interrupted") << Counts { 3, 0, 0, 1, 0, 0, 0 } << 130 << true;
    QTest::newRow("reader gone") << Counts { 3, 0, 3, 2, 1, 0, 0 } << 141 << true;
}

// A report whose counts could not have led to its status is damaged: its
// verdict cannot be taken at its word.
void JsonRoundTripTest::countsAgainstStatus()
{
    QFETCH(Counts, counts);
    QFETCH(int, status);
    QFETCH(bool, agree);
    counts.resize(11, 0);
    JsonRun run;
    run.started = QDateTime::currentDateTime();
    run.exitStatus = status;
    RunSummary &s = run.summary;
    // The order must be that of the Counts columns, and the length must match the resize above,
    // since the loop indexes this array by the size of counts.
    uint64_t *fields[] = { &s.listed, &s.dropped, &s.checked, &s.intact, &s.modified, &s.notFound, &s.errors,
        &s.malformedLines, &s.malformedSums, &s.unlisted, &s.directoriesNotRead };
    for (size_t i = 0; i < counts.size(); ++i)
        *fields[i] = counts[i];
    // Derived from the two counts, so a row with neither is written as a run that did not look for
    // unlisted files.
    s.unlistedSought = s.unlisted > 0 || s.directoriesNotRead > 0;
    std::vector<UnlistedEntry> none;
    // The run keeps only a pointer, so the vector must outlive the jsonReport call. It stays empty
    // even where the count is 2: the number comes from the summary, not from the entries.
    if (s.unlistedSought)
        run.unlisted = &none;
    HostReport read;
    QCOMPARE(readHostReport(jsonReport(run), &read),
        agree ? QByteArray()
              : "damaged report: the counts do not agree with 'exitStatus' " + QByteArray::number(status));
}

// The start time is the whole field, as the writer writes it.
void JsonRoundTripTest::startedAlone()
{
    JsonRun run;
    run.started = QDateTime::fromString(QStringLiteral("2026-12-18T03:12:44+01:00"), Qt::ISODate);
    // A failed run is read whatever its counts, so the zeros left here cannot cause a problem of
    // their own.
    run.exitStatus = ExitFailure;
    QJsonObject document = QJsonDocument::fromJson(jsonReport(run)).object();
    HostReport read;
    QCOMPARE(readHostReport(QJsonDocument(document).toJson(), &read), QByteArray());
    QCOMPARE(read.started, QStringLiteral("2026-12-18T03:12:44+01:00"));
    // A valid time with text after it, with or without an offset, and a date without a time must
    // all be refused.
    for (const char *started : { "2026-12-18T03:12:44+01:00junk", "2026-12-18T03:12:44Z junk",
             "2026-12-18T03:12:44junk", "2026-12-18", "" }) {
        // insert replaces the value under the key, so each pass differs from the accepted report
        // in this field alone.
        document.insert(QLatin1String(JsonSchema::Key::started), QLatin1String(started));
        QCOMPARE(readHostReport(QJsonDocument(document).toJson(), &read),
            QByteArray("damaged report: field 'started' is not an ISO 8601 time"));
    }
}

QTEST_GUILESS_MAIN(JsonRoundTripTest)
#include "tst_jsonroundtrip.moc"
