/*
 * Hands a report to a python3 child and turns its tab-separated output into a JsonReading.
 * readJsonReport() runs the embedded script with the path as its argument, offers the document on
 * standard input and keeps the output lines; field() and entries() later pick from those lines
 * without running anything again. The script checks and prints by turns, so a report that fails a
 * late check can leave earlier lines behind: look at ok before relying on the lines.
 */
#include "support/jsonreader.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace
{

// A failed check raises SystemExit with a text, which python writes to standard error before it
// exits with status 1. raw() undoes the report's escapes: a\x0ab becomes the bytes 61 0a 62 and is
// printed as 610a62. Hex keeps a tab or newline in a path from breaking the line format. The
// required keys rule out bool separately because python counts it as an int. A duration of
// PT1.250S must go with durationSeconds 1.25. A new top-level key has to be entered in top or
// optional here, or the report fails as having an unknown key.
const char script[] = R"PY(
import datetime, json, re, sys

def raw(text, escaped):
    if not escaped:
        return text.encode('utf-8')
    out, i = bytearray(), 0
    while i < len(text):
        if text[i] != '\\':
            out += text[i].encode('utf-8')
            i += 1
        elif text[i + 1] == '\\':
            out += b'\\'
            i += 2
        elif text[i + 1] == 'x' and re.fullmatch('[0-9a-f]{2}', text[i + 2:i + 4]):
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            raise SystemExit('bad escape at %d in %r' % (i, text))
    return bytes(out)

def check(condition, what):
    if not condition:
        raise SystemExit('schema: ' + what)

def unique(pairs):
    keys = [key for key, _ in pairs]
    check(len(keys) == len(set(keys)), 'duplicate key in %r' % keys)
    return dict(pairs)

data = sys.stdin.buffer.read() if sys.argv[1] == '-' else open(sys.argv[1], 'rb').read()
doc = json.loads(data.decode('utf-8'), object_pairs_hook=unique)
check(isinstance(doc, dict), 'not an object')
top = {'format': str, 'formatVersion': int, 'program': str, 'programVersion': str, 'host': str,
       'started': str, 'duration': str, 'durationSeconds': (int, float), 'list': str, 'filters': dict,
       'counts': dict, 'exitStatus': int, 'entries': list, 'listSignature': dict}
optional = {'failure': str, 'listEscaped': bool, 'runId': str, 'unlisted': list, 'modeChanges': list}
for key, kind in top.items():
    check(key in doc and isinstance(doc[key], kind) and not isinstance(doc[key], bool), key)
for key in doc:
    check(key in top or (key in optional and isinstance(doc[key], optional[key])), 'unknown key ' + key)
check(doc.get('listEscaped', True) is True, 'listEscaped is true when present')
started = datetime.datetime.fromisoformat(doc['started'].replace('Z', '+00:00'))
check(started.tzinfo is not None, 'started has no offset')
duration = re.fullmatch(r'PT(\d+)\.(\d{3})S', doc['duration'])
check(duration and abs(int(duration[1]) + int(duration[2]) / 1000 - doc['durationSeconds']) < 1e-9, 'duration')
filters = doc['filters']
check(sorted(filters) == ['force', 'ignore'], 'filter keys')
check(all(isinstance(p, str) for kind in filters.values() for p in kind), 'filter patterns')
names = ['listed', 'dropped', 'checked', 'intact', 'modified', 'notFound', 'errors', 'malformedLines', 'malformedChecksums']
counts = doc['counts']
if 'unlisted' in doc:
    names += ['unlisted', 'directoriesNotRead']
if 'modeChanges' in doc:
    names += ['modeChanges']
check(sorted(counts) == sorted(names), 'count keys')
check(all(type(counts[n]) is int and counts[n] >= 0 for n in names), 'count values')

signature = doc['listSignature']
check(sorted(signature) == ['file', 'fingerprint', 'form', 'reason', 'signer', 'signingTime', 'verified'],
      'listSignature keys')
check(type(signature['verified']) is bool, 'listSignature verified')
check(signature['form'] in (None, 'cms', 'openpgp'), 'listSignature form')
check(all(signature[k] is None or isinstance(signature[k], str)
          for k in ('file', 'fingerprint', 'reason', 'signer', 'signingTime')), 'listSignature texts')
check((signature['reason'] is None) == signature['verified'], 'listSignature reason')
check(signature['verified'] == (signature['signer'] is not None), 'listSignature signer')
if signature['signingTime'] is not None:
    datetime.datetime.fromisoformat(signature['signingTime'].replace('Z', '+00:00'))
print('format', doc['format'], doc['formatVersion'], doc['program'], doc['programVersion'], sep='\t')
print('host', doc['host'], sep='\t')
print('list', raw(doc['list'], doc.get('listEscaped', False)).hex(), sep='\t')
print('filters', json.dumps(filters['force']), json.dumps(filters['ignore']), sep='\t')
print('counts', ' '.join('%s=%d' % (n, counts[n]) for n in names), sep='\t')
print('exitStatus', doc['exitStatus'], sep='\t')
print('failure', doc.get('failure', '-'), sep='\t')
print('runId', doc.get('runId', '-'), sep='\t')
paths = []
for e in doc['entries']:
    check(set(e) - {'pathEscaped', 'expectedEscaped', 'intactByLinkTarget'}
          == {'path', 'state', 'expected', 'computed', 'error'}, 'entry keys %s' % sorted(e))
    check(all(e.get(k, True) is True for k in ('pathEscaped', 'expectedEscaped', 'intactByLinkTarget')), 'flags')
    check('intactByLinkTarget' not in e or (e['state'] == 'intact' and len(e['expected']) > 1),
          'intactByLinkTarget on an intact entry with its link target\'s sums')
    check(e['state'] in ('intact', 'modified', 'not found', 'error'), 'state')
    check(e['computed'] is None or re.fullmatch('[0-9a-f]{64}', e['computed']), 'computed')
    check((e['error'] is None) == (e['state'] != 'error'), 'error')
    check(isinstance(e['expected'], list) and all(isinstance(s, str) for s in e['expected']), 'expected')
    path = raw(e['path'], e.get('pathEscaped', False))
    paths.append(path)
    sums = ','.join(raw(s, e.get('expectedEscaped', False)).hex() for s in e['expected'])
    print('entry', path.hex(), e['state'], e['computed'] or '-', sums, e['error'] or '-', sep='\t')
    if 'intactByLinkTarget' in e:
        print('intactByLinkTarget', path.hex(), sep='\t')
print('sorted', 'yes' if paths == sorted(paths) else 'no', sep='\t')
for m in doc.get('modeChanges', []):
    check(set(m) - {'pathEscaped'} == {'path', 'expectedMode', 'mode', 'expectedOwner', 'owner'}, 'mode change keys')
    check(all(re.fullmatch('[0-7]{4}', m[k]) for k in ('expectedMode', 'mode')), 'modes')
    check(m['expectedMode'] != m['mode'] or m['expectedOwner'] != m['owner'], 'a change')
    print('modeChange', raw(m['path'], m.get('pathEscaped', False)).hex(), m['expectedMode'], m['mode'],
          m['expectedOwner'], m['owner'], sep='\t')
if 'modeChanges' in doc:
    check(counts['modeChanges'] == len(doc['modeChanges']), 'mode change count')
print('listSignature', 'verified' if signature['verified'] else 'unverified', signature['form'] or '-',
      signature['signer'] or '-', signature['reason'] or '-', sep='\t')
found = []
for u in doc.get('unlisted', []):
    keys = {'path', 'state', 'kind', 'mode', 'owner', 'size', 'setuid', 'setgid', 'error'}
    below = {'filesBelow', 'privilegedBelow', 'filesBelowComplete'}
    check(set(u) - {'pathEscaped'} in (keys, keys | below), 'unlisted keys %s' % sorted(u))
    check((set(u) >= below) == (u['kind'] == 'directory' and u['state'] == 'unlisted' and u['mode'] is not None),
          'files below for unlisted directories')
    check(u['state'] in ('unlisted', 'not read'), 'unlisted state')
    check(u['kind'] in ('file', 'directory', 'symbolic link', 'fifo', 'socket', 'block device',
                        'character device', 'unknown'), 'kind')
    check(u['mode'] is None or re.fullmatch('[0-7]{4}', u['mode']), 'mode')
    check((u['mode'] is None) == (u['owner'] is None) == (u['size'] is None), 'mode, owner and size together')
    check(u['owner'] is None or re.fullmatch('[^:]+:[^:]+', u['owner']), 'owner')
    check(type(u['setuid']) is bool and type(u['setgid']) is bool, 'setuid and setgid')
    check(u['error'] is None or isinstance(u['error'], str), 'error')
    path = raw(u['path'], u.get('pathEscaped', False))
    found.append(path)
    print('unlisted', path.hex(), u['state'], u['kind'], u['mode'] or '-', u['owner'] or '-',
          '-' if u['size'] is None else u['size'], 'setuid' if u['setuid'] else '-',
          'setgid' if u['setgid'] else '-', u.get('filesBelow', '-'), u['error'] or '-', sep='\t')
if 'unlisted' in doc:
    check(counts['unlisted'] == sum(1 for u in doc['unlisted'] if u['state'] == 'unlisted'), 'unlisted count')
    check(counts['directoriesNotRead'] == len(doc['unlisted']) - counts['unlisted'], 'not read count')
    print('unlistedSorted', 'yes' if found == sorted(found) else 'no', sep='\t')
)PY";

} // namespace

QString pythonPath()
{
    // The fixed path is tried first, so another python3 that stands earlier in PATH does not
    // replace the system's.
    if (QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// Compares the whole first field, so "sorted" does not match an "unlistedSorted" line. For the
// line "exitStatus", tab, "2" the result is a list holding just "2". A kind that is printed
// several times, such as "unlisted", gives its first line only; the others have to be taken from
// lines.
QByteArrayList JsonReading::field(const QByteArray &kind) const
{
    for (const QByteArray &line : lines) {
        QByteArrayList fields = line.split('\t');
        if (fields.first() == kind)
            return fields.mid(1);
    }
    // An empty list means that no such line was printed, as with "unlistedSorted" for a report
    // without unlisted files.
    return QByteArrayList();
}

// Each inner list holds five fields, counted from 0: path in hex, state, computed sum, expected
// sums in hex joined by commas, and error. The order is the report's own, so a test can check it.
QList<QByteArrayList> JsonReading::entries() const
{
    QList<QByteArrayList> all;
    for (const QByteArray &line : lines) {
        const QByteArrayList fields = line.split('\t');
        // The "intactByLinkTarget" line that may follow an entry has a kind of its own and is
        // passed over here.
        if (fields.first() == "entry")
            all.append(fields.mid(1));
    }
    return all;
}

// Blocks until the child has ended or a time limit has passed. Each early return leaves ok false
// and lines empty and puts the reason in problem, so a caller can show problem whatever went
// wrong.
JsonReading readJsonReport(const QByteArray &path, const QByteArray &document)
{
    JsonReading reading;
    const QString python = pythonPath();
    if (python.isEmpty()) {
        reading.problem = "python3 is not installed";
        return reading;
    }
    QProcess process;
    // With -c the script itself is an argument, so no script file has to be found at run time, and
    // the path becomes sys.argv[1]. No shell is involved, so spaces and quotes in either need no
    // escaping.
    process.start(
        python, { QStringLiteral("-c"), QString::fromLatin1(script), QString::fromLocal8Bit(path) });
    // The limits are in milliseconds: 30 s to start and, further down, 60 s to finish.
    if (!process.waitForStarted(30000)) {
        reading.problem = "python3 did not start: " + process.errorString().toLocal8Bit();
        return reading;
    }
    process.write(document);
    // For the path "-" the script reads standard input to its end, which comes only once this
    // channel is closed; without it the child would wait until the time limit. write() merely
    // queues the bytes, and the channel closes after they have gone out.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed child to end, so that process is not destroyed while the child
        // still runs.
        process.waitForFinished();
        reading.problem = "python3 did not finish";
        return reading;
    }
    const QByteArray out = process.readAllStandardOutput();
    // The exit code means nothing after a crash, so the exit status is checked as well.
    reading.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // Filled on success too: python may write a warning there and still exit with 0, so an empty
    // problem is not the test of success; ok is.
    reading.problem = process.readAllStandardError();
    for (const QByteArray &line : out.split('\n')) {
        // The output ends with a newline, after which split() gives one more, empty piece; it is
        // dropped so that lines holds printed lines only.
        if (!line.isEmpty())
            reading.lines.append(line);
    }
    return reading;
}
