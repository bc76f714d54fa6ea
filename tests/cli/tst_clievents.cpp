// kavu-integrity-cli check --events on real trees: every line of the stream
// validated on its own against cli/events.schema.json by an independent
// validator (python3's jsonschema), a start event, one event per problem of
// every kind (modified, not found, error, unlisted, mode) with its path's
// bytes given back, and an end event whose counts and status are the run's;
// files not found left out with --ignore-missing; a file appended to by the
// next run; standard output holding the stream alone; a place that cannot be
// written failing the run.

#include "clifixture.h"

#include <QProcess>
#include <QtTest>

namespace
{

using Args = std::vector<QByteArray>;

// Reads the stream at $1 against the schema at $2, line by line. Prints, per
// event: "EVENT<TAB>PATH-HEX-or-><TAB>STATE-or-" and for the end the exit
// status and the counts; the hosts and run ids every event carries must
// agree, a stream starts with "start" and ends with "end".
const char validator[] = R"PY(
import json, sys, jsonschema

def unique(pairs):
    keys = [key for key, _ in pairs]
    if len(keys) != len(set(keys)):
        raise SystemExit('duplicate key in %r' % keys)
    return dict(pairs)

def raw(text, escaped):
    if not escaped:
        return text.encode('utf-8')
    out, i = bytearray(), 0
    while i < len(text):
        if text.startswith('\\\\', i):
            out += b'\\'; i += 2
        elif text.startswith('\\x', i):
            out.append(int(text[i + 2:i + 4], 16)); i += 4
        else:
            out += text[i].encode('utf-8'); i += 1
    return bytes(out)

schema = json.load(open(sys.argv[2]))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
data = open(sys.argv[1], 'rb').read()
if not data.endswith(b'\n'):
    raise SystemExit('the last line has no line feed')
previous = None
for number, line in enumerate(data.split(b'\n')[:-1], 1):
    event = json.loads(line.decode('utf-8'), object_pairs_hook=unique)
    errors = sorted(validator.iter_errors(event), key=str)
    if errors:
        raise SystemExit('line %d: %s' % (number, errors[0].message))
    name = event['event']
    if (previous in (None, 'end')) != (name == 'start'):
        raise SystemExit('line %d: %s after %s' % (number, name, previous))
    if name in ('modified', 'not found', 'error') and event['state'] != name:
        raise SystemExit('line %d: state %s in a %s event' % (number, event['state'], name))
    if name == 'start':
        host, run = event['host'], event.get('runId')
    elif (event['host'], event.get('runId')) != (host, run):
        raise SystemExit('line %d: another host or run' % number)
    previous = name
    if name == 'end':
        counts = event.get('counts', {})
        print('end', event['exitStatus'], ' '.join('%s=%d' % kv for kv in sorted(counts.items())), sep='\t')
    elif 'path' in event:
        print(name, raw(event['path'], event.get('pathEscaped', False)).hex(), event.get('state', '-'), sep='\t')
    else:
        print(name, raw(event['list'], event.get('listEscaped', False)).hex(), event.get('runId', '-'), sep='\t')
if previous != 'end':
    raise SystemExit('the stream does not end with an end event')
)PY";

struct Validation {
    bool ran = false;
    QByteArray problem;
    QList<QByteArray> lines;
};

Validation validate(const QByteArray &path)
{
    Validation result;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"), QString::fromLatin1(validator), QFile::decodeName(path),
            QStringLiteral(KAVU_SOURCE_DIR "/cli/events.schema.json") });
    if (!python.waitForFinished(60000)) {
        result.problem = "python3 did not run";
        return result;
    }
    result.ran = python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    result.problem = python.readAllStandardError();
    for (const QByteArray &line : python.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            result.lines.append(line);
    }
    return result;
}

QByteArray eventLine(const char *event, const QByteArray &path, const char *state)
{
    return QByteArray(event) + '\t' + path.toHex() + '\t' + state;
}

} // namespace

class CliEventsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyKindOfProblem();
    void appendedAndToStandardOutput();
    void placeThatCannotBeWritten();

private:
    ByteTemporaryDir dir;
    QByteArray root;
    QByteArray tree;
    QByteArray list;
};

void CliEventsTest::initTestCase()
{
    if (QProcess::execute(
            QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), QStringLiteral("import jsonschema") })
        != 0)
        QSKIP("python3's jsonschema is not installed (scripts/setup.sh --test installs python3-jsonschema)");
    QVERIFY(dir.isValid());
    root = QFile::encodeName(dir.path());
    tree = root + "/tree";
    list = root + "/list.txt";
    QVERIFY(mkdir(tree.constData(), 0755) == 0);
    for (const char *name : { "intact", "modified", "gone", "is a directory", "mode", "caf\xe9\\\x1b" })
        QVERIFY(writeFile(tree + "/" + name, QByteArray(name) + "\n", 0755));
    const CliRun generated = runCli({ "generate", "--with-modes", "-o", list, tree });
    QVERIFY2(generated.exitCode == 0, describe(generated).constData());
    QVERIFY(writeFile(tree + "/modified", "changed\n"));
    QVERIFY(unlink((tree + "/gone").constData()) == 0);
    QVERIFY(unlink((tree + "/is a directory").constData()) == 0);
    QVERIFY(mkdir((tree + "/is a directory").constData(), 0755) == 0);
    QVERIFY(chmod((tree + "/mode").constData(), 04755) == 0);
    QVERIFY(writeFile(tree + "/added\n", "x\n", 04755));
}

void CliEventsTest::everyKindOfProblem()
{
    const QByteArray events = root + "/every.ndjson";
    const CliRun run
        = runCli({ "check", "--no-filters", "--unlisted", "--run-id", "run 1", "--events", events, list });
    QVERIFY2(run.exitCode == 1, describe(run).constData());
    const Validation read = validate(events);
    QVERIFY2(read.ran, read.problem.constData());
    const QList<QByteArray> expected = {
        eventLine("start", list, "run 1"),
        eventLine("error", tree + "/is a directory", "error"),
        eventLine("modified", tree + "/modified", "modified"),
        eventLine("not found", tree + "/gone", "not found"),
    };
    // The files' events come in the order of the printed lines (the list's
    // path order), the mode change and the unlisted entry after them.
    QList<QByteArray> files = read.lines.mid(1, 3);
    std::sort(files.begin(), files.end());
    QCOMPARE(read.lines.value(0), expected[0]);
    QCOMPARE(files, expected.mid(1));
    QCOMPARE(read.lines.value(4), eventLine("mode", tree + "/mode", "-"));
    QCOMPARE(read.lines.value(5), eventLine("unlisted", tree + "/added\n", "unlisted"));
    QCOMPARE(read.lines.value(6),
        QByteArray("end\t1\tchecked=6 directoriesNotRead=0 dropped=0 errors=1 intact=3 listed=6 "
                   "malformedChecksums=0 malformedLines=0 modeChanges=1 modified=1 notFound=1 unlisted=1"));
    QCOMPARE(read.lines.size(), 7);

    // --ignore-missing leaves the file not found out, as it does the printed lines.
    const QByteArray withoutMissing = root + "/ignore-missing.ndjson";
    const CliRun ignoring
        = runCli({ "check", "--no-filters", "--ignore-missing", "--events", withoutMissing, list });
    QCOMPARE(ignoring.exitCode, 1);
    const Validation second = validate(withoutMissing);
    QVERIFY2(second.ran, second.problem.constData());
    QCOMPARE(second.lines.size(), 5); // start, error, modified, mode, end
    for (const QByteArray &line : second.lines)
        QVERIFY2(!line.startsWith("not found"), line.constData());
}

void CliEventsTest::appendedAndToStandardOutput()
{
    const QByteArray events = root + "/appended.ndjson";
    QCOMPARE(runCli({ "check", "--no-filters", "--status", "--events", events, list }).exitCode, 1);
    QCOMPARE(runCli({ "check", "--no-filters", "--status", "--events", events, list }).exitCode, 1);
    const Validation read = validate(events);
    QVERIFY2(read.ran, read.problem.constData());
    QCOMPARE(read.lines.count(eventLine("start", list, "-")), 2);

    // Standard output then holds the events alone: no result lines, no summary.
    const QByteArray captured = root + "/stdout.ndjson";
    QVERIFY(writeFile(captured, QByteArray()));
    CliLaunch launch;
    launch.args = { "check", "--no-filters", "--events", "-", list };
    launch.stdoutPath = captured;
    const CliRun run = runCli(launch);
    QCOMPARE(run.exitCode, 1);
    const Validation out = validate(captured);
    QVERIFY2(out.ran, out.problem.constData());
    QCOMPARE(out.lines.first(), eventLine("start", list, "-"));
    QVERIFY(out.lines.last().startsWith("end\t1\t"));

    const CliRun both = runCli({ "check", "--events", "-", "--json", "-", list });
    QCOMPARE(both.exitCode, 3);
    QVERIFY2(both.err.contains("exclude each other"), both.err.constData());
}

void CliEventsTest::placeThatCannotBeWritten()
{
    const QByteArray place = root + "/no such directory/events.ndjson";
    const CliRun run = runCli({ "check", "--no-filters", "--events", place, list });
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err,
        "kavu-integrity-cli: cannot write the events to '" + place + "': No such file or directory\n");
}

QTEST_GUILESS_MAIN(CliEventsTest)
#include "tst_clievents.moc"
