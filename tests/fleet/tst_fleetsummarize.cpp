// kavu-integrity-cli summarize over the JSON reports of real checks: the
// table, the problem lines of each host against those check printed, the
// worst exit status, reports that are damaged or of another format or
// version, names that need escaping on a terminal and in the page.

#include "fleetfixture.h"

#include <QtTest>

#include <unistd.h>

namespace
{

// Ways to spoil a report that a real check wrote. fleet() treats any value but None as making the
// report unusable: such a report gets a row of dashes after the readable ones, an error line and
// exit status 3.
enum class Damage {
    None,
    Truncated,
    MissingField,
    UnknownVersion,
    UnknownFormat,
    EndlessDuration,
    StatusOfAnother, // the exit status of an intact run
    StartedWithJunk,
    CountsShort, // one checked file without an outcome
};

struct HostPlan {
    // Also goes into the file name of the report, so it has to be usable there.
    QByteArray name; // the host field of its report
    HostKind kind;
    // The default lets a row of fleet_data() name just the host and its kind.
    Damage damage = Damage::None;
};

using Hosts = std::vector<HostPlan>;
using Texts = QList<QByteArray>;

// Returns the document with one top-level field replaced, or added if absent. The whole object is
// parsed and written anew, so the result may differ from the input in layout as well as in that
// field. A document that does not parse counts as an empty object, which leaves the new field
// alone in the result.
QByteArray setField(const QByteArray &document, const QString &key, const QJsonValue &value)
{
    QJsonObject object = QJsonDocument::fromJson(document).object();
    object.insert(key, value);
    return QJsonDocument(object).toJson();
}

// None and Truncated return bytes taken straight from the document. The other cases change the
// parsed object and fall out of the switch to be serialized again, so what they yield is still
// well-formed JSON and must be refused for its content.
QByteArray damaged(const QByteArray &document, Damage damage)
{
    QJsonObject object = QJsonDocument::fromJson(document).object();
    switch (damage) {
    case Damage::None:
        return document;
    case Damage::Truncated:
        // Half of the text lacks at least the closing brace of the object, so the JSON parser
        // itself fails.
        return document.left(document.size() / 2);
    case Damage::MissingField: {
        // toObject() returns a copy, so the changed counts have to be inserted back into the
        // report.
        QJsonObject counts = object.value(QStringLiteral("counts")).toObject();
        counts.remove(QStringLiteral("checked"));
        object.insert(QStringLiteral("counts"), counts);
        break;
    }
    case Damage::UnknownVersion:
        object.insert(QStringLiteral("formatVersion"), 2);
        break;
    case Damage::UnknownFormat:
        object.insert(QStringLiteral("format"), QStringLiteral("other-tool"));
        break;
    case Damage::EndlessDuration: // more seconds than a 64-bit integer holds
        // The largest signed 64-bit integer is about 9.22e18. 9.3e18 is just beyond it, yet still
        // a valid JSON number, so the range has to be tested before any conversion to an integer.
        object.insert(QStringLiteral("durationSeconds"), 9.3e18);
        break;
    case Damage::StatusOfAnother:
        // This contradicts the counts only for a kind whose own status is not 0. On an intact host
        // it would change nothing, and the report would stay readable.
        object.insert(QStringLiteral("exitStatus"), 0);
        break;
    case Damage::StartedWithJunk:
        // The valid time stays in front, so a parser that stops after the part it understands
        // would accept the field.
        object.insert(QStringLiteral("started"), object.value(QStringLiteral("started")).toString() + "junk");
        break;
    case Damage::CountsShort: {
        QJsonObject counts = object.value(QStringLiteral("counts")).toObject();
        // Raises the total by one and leaves the single outcomes alone, so their sum falls one
        // short of it.
        counts.insert(QStringLiteral("checked"), counts.value(QStringLiteral("checked")).toInt() + 1);
        object.insert(QStringLiteral("counts"), counts);
        break;
    }
    }
    return QJsonDocument(object).toJson();
}

// What one host's check printed and wrote.
struct CheckedHost {
    HostPlan plan;
    // As summarize is expected to print it: relative to the test's directory when the reports are
    // given as a directory, else absolute.
    QByteArray reportPath;
    QByteArray label; // its row's first cell
    // fleet() sorts the lines it finds in the summary before comparing them with this list, so the
    // list must be in sorted order itself.
    QList<QByteArray> problems; // the lines check -v printed for files not intact
    // Used for the Failed kind, where it becomes the detail in the host's heading.
    QByteArray complaint; // what check said on standard error, without the program's name
};

// One check of a tree of the host's kind, with --run-id when runId is not
// empty and not "-"; "-": its report as a program before run identifiers
// wrote it, without runId.
struct RunPlan {
    HostKind kind;
    // Given without "-", an empty identifier leaves check to choose a random one, which the test
    // reads back from the report.
    QByteArray runId;
};

// A report under a host's name: the report of run number `run`, its host
// field replaced when host is not empty.
struct CopyPlan {
    // The copy is written as reports/NAME.json. The name need not match the host field inside.
    QByteArray name;
    // Index into the Runs of the same row, starting at 0.
    int run;
    // Empty leaves the report's bytes as they are, so two such copies of one run are identical
    // files.
    QByteArray host;
};

// Reports that summarize must name as one run: their names, in the order of
// their rows, and what makes them one ("run identifier 'ID'" or "the same
// bytes"; "@N@" stands for the random identifier of run N).
struct SameRunGroup {
    Texts names;
    QByteArray reason;
};

using Runs = std::vector<RunPlan>;
using Copies = std::vector<CopyPlan>;
using Groups = std::vector<SameRunGroup>;

} // namespace

// addColumn() and QFETCH look types up in Qt's meta type system, so each container used as a
// column is declared here. The macro specializes a Qt template and therefore stands outside the
// anonymous namespace.
Q_DECLARE_METATYPE(Hosts)
Q_DECLARE_METATYPE(Texts)
Q_DECLARE_METATYPE(Runs)
Q_DECLARE_METATYPE(Copies)
Q_DECLARE_METATYPE(Groups)

class FleetSummarizeTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls a slot once for each row that its _data partner adds. escapedNames() has no
    // partner and runs once.
    void fleet_data();
    void fleet();
    void escapedNames();
    void sameRun_data();
    void sameRun();
    void failures_data();
    void failures();
    void oneFileOnce_data();
    void oneFileOnce();

private:
    // Kept out of the slots section, since QtTest would take a private slot for a test.
    // inDirectory affects just the form of the paths in the result; the files are written to the
    // same place either way.
    std::vector<CheckedHost> checkHosts(const QByteArray &root, const Hosts &hosts, bool inDirectory);
};

// Runs the check of every host and leaves its report, under the host's name,
// in root/reports.
std::vector<CheckedHost> FleetSummarizeTest::checkHosts(
    const QByteArray &root, const Hosts &hosts, bool inDirectory)
{
    // An empty result means that a host or a file could not be set up. QVERIFY cannot be used
    // here, because it returns without a value, so the callers compare the size with the number of
    // hosts.
    std::vector<CheckedHost> checked;
    QMap<QByteArray, int> names;
    // Counted before the main loop, because the label of the first "alpha" already depends on
    // whether another one follows.
    for (const HostPlan &plan : hosts)
        ++names[plan.name];
    QDir().mkpath(QFile::decodeName(root + "/reports"));
    for (size_t i = 0; i < hosts.size(); ++i) {
        const HostPlan &plan = hosts[i];
        // The index keeps hosts of one name apart: two alphas give host0-alpha.json and
        // host1-alpha.json. oneFileOnce() relies on these names.
        const QByteArray directory = "host" + QByteArray::number(qulonglong(i));
        FleetHost host(root, directory, plan.kind);
        if (!host.ok)
            return {};
        CheckedHost result;
        result.plan = plan;
        const QByteArray file = directory + "-" + plan.name + ".json";
        // check writes into the host's own directory, so root/reports receives just the edited
        // reports.
        const QByteArray jsonPath = root + "/" + directory + "/report.json";
        std::vector<QByteArray> args = host.checkOptions();
        args.push_back("--json=" + jsonPath);
        const CliRun run = runCli(args);
        // An unexpected status is logged without stopping, so that the output of check is at hand
        // when a later comparison fails.
        if (run.exitCode != expectedOutcome(plan.kind).exitStatus)
            qWarning("check of %s: %s", directory.constData(), describe(run).constData());
        result.problems = problemLines(run.out);
        // The prefix is cut off by its length, without looking at it. With nothing on standard
        // error, mid() starts past the end and yields an empty text.
        result.complaint = run.err.mid(int(strlen("kavu-integrity-cli: "))).trimmed();
        // All hosts are checked on one machine, so the name the test gives them has to be put in
        // here. This comes before the damage, as a truncated report could no longer be parsed.
        QByteArray report = setField(readAll(jsonPath), QStringLiteral("host"), QString::fromUtf8(plan.name));
        result.reportPath = (inDirectory ? QByteArray("reports/") : root + "/reports/") + file;
        if (!writeFile(root + "/reports/" + file, damaged(report, plan.damage)))
            return {};
        // Repeats the labelling that summarize should apply. An unusable report is known by its
        // path; a host name that occurs twice gets its path added, as in "alpha
        // (reports/host0-alpha.json)"; a name that occurs once stands alone.
        result.label = plan.damage != Damage::None ? result.reportPath
            : names[plan.name] > 1                 ? plan.name + " (" + result.reportPath + ")"
                                                   : plan.name;
        checked.push_back(result);
    }
    return checked;
}

// The rows together fix how bad each status is: 3 outranks 5, 5 outranks 4, 4 outranks 1, and 1
// outranks what an incomplete check gives. This is not the numeric order: with a failed host
// beside a malformed list, taking the largest number would give 5 instead of 3.
void FleetSummarizeTest::fleet_data()
{
    QTest::addColumn<Hosts>("hosts");
    QTest::addColumn<bool>("inDirectory"); // the reports as a directory, else one by one
    QTest::addColumn<int>("exitStatus");
    // In the order of the damaged hosts in the row. Each is matched as the start of a message, so
    // an entry may stop where the wording of the JSON parser begins.
    QTest::addColumn<Texts>("errors"); // on standard error, one per unusable report

    using K = HostKind;
    QTest::newRow("one intact host") << Hosts { { "alpha", K::Intact } } << false << 0 << Texts {};
    // The hosts are given out of order on purpose: the rows must come out as alpha, beta, delta,
    // gamma.
    QTest::newRow("several hosts, modified is worse than incomplete") << Hosts { { "gamma", K::NotFound },
        { "alpha", K::Intact }, { "beta", K::Modified }, { "delta", K::Error } }
                                                                      << true << 1 << Texts {};
    QTest::newRow("a failed host is the worst") << Hosts { { "alpha", K::Modified }, { "omega", K::Failed },
        { "beta", K::Malformed } } << false << 3 << Texts {};
    QTest::newRow("malformed list over nothing checked over modified") << Hosts { { "a", K::NothingChecked },
        { "b", K::Malformed }, { "c", K::Modified } } << true << 5 << Texts {};
    QTest::newRow("nothing checked over modified and incomplete")
        << Hosts { { "a", K::NotFound }, { "b", K::NothingChecked }, { "c", K::Modified } } << false << 4
        << Texts {};
    QTest::newRow("non-UTF-8 path") << Hosts { { "alpha", K::NonUtf8 } } << false << 1 << Texts {};
    // Both alpha rows must show their paths, while beta keeps its bare name.
    QTest::newRow("one host name in two reports") << Hosts { { "alpha", K::Modified }, { "alpha", K::Intact },
        { "beta", K::Intact } } << true << 1 << Texts {};
    // The modified host alone would give 1. The unusable report raises the status to 3, and alpha
    // must still be listed with its problems.
    QTest::newRow("damaged report among good ones")
        << Hosts { { "alpha", K::Modified }, { "beta", K::Intact, Damage::Truncated } } << true << 3
        << Texts { "not a JSON document: " };
    QTest::newRow("missing field") << Hosts {
        { "alpha", K::Intact }, { "beta", K::Modified, Damage::MissingField }
    } << false << 3 << Texts { "damaged report: missing field 'counts.checked'" };
    // The unusable report comes first here, but its row must follow that of beta.
    QTest::newRow("unknown format version")
        << Hosts { { "alpha", K::Intact, Damage::UnknownVersion }, { "beta", K::Intact } } << true << 3
        << Texts { "unsupported report format version 2 (this program reads version 1)" };
    QTest::newRow("unknown format")
        << Hosts { { "alpha", K::NotFound, Damage::UnknownFormat } } << false << 3
        << Texts { "unknown report format \"other-tool\" (this program reads \"kavu-integrity-check\")" };
    QTest::newRow("duration longer than check can measure")
        << Hosts { { "alpha", K::Intact }, { "beta", K::Intact, Damage::EndlessDuration } } << false << 3
        << Texts { "damaged report: field 'durationSeconds' is not a duration" };
    // A report that contradicts itself is not taken at its word.
    QTest::newRow("modified but exit status 0")
        << Hosts { { "alpha", K::Intact }, { "beta", K::Modified, Damage::StatusOfAnother } } << false << 3
        << Texts { "damaged report: the counts do not agree with 'exitStatus' 0" };
    QTest::newRow("an unreadable file but exit status 0")
        << Hosts { { "alpha", K::Error, Damage::StatusOfAnother } } << false << 3
        << Texts { "damaged report: the counts do not agree with 'exitStatus' 0" };
    // An intact run has status 0 anyway, so the message names 0 although that field was not
    // touched. The fault lies in the counts alone.
    QTest::newRow("a checked file without its outcome")
        << Hosts { { "alpha", K::Intact, Damage::CountsShort } } << false << 3
        << Texts { "damaged report: the counts do not agree with 'exitStatus' 0" };
    QTest::newRow("junk after the start time")
        << Hosts { { "alpha", K::Intact, Damage::StartedWithJunk } } << true << 3
        << Texts { "damaged report: field 'started' is not an ISO 8601 time" };
}

// Compares one summary with what the checks themselves printed: first the exit status, then the
// table row by row, the section of each host, and last the messages for unusable reports.
void FleetSummarizeTest::fleet()
{
    QFETCH(Hosts, hosts);
    QFETCH(bool, inDirectory);
    QFETCH(int, exitStatus);
    QFETCH(Texts, errors);

    ByteTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The canonical path has no symbolic links left in it, so that expected paths do not depend on
    // how the temporary directory is reached.
    const QByteArray root = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
    const std::vector<CheckedHost> checked = checkHosts(root, hosts, inDirectory);
    QCOMPARE(checked.size(), hosts.size());

    CliLaunch launch;
    launch.args = { "summarize" };
    if (inDirectory) {
        // A directory stands for its *.json files only.
        QVERIFY(writeFile(root + "/reports/notes.txt", "not a report\n"));
        // The operand "reports" is relative, and so are the paths expected in the labels.
        QVERIFY(QDir::setCurrent(dir.path()));
        launch.args.push_back("reports");
    } else {
        // Passed in the order of the row, not sorted, so the order of the table is the work of
        // summarize.
        for (const CheckedHost &host : checked)
            launch.args.push_back(host.reportPath);
    }
    const CliRun run = runCli(launch);
    // Done before the status is verified, because a failing QVERIFY2 returns at once and would
    // leave the process in a directory that is about to be removed.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    QVERIFY2(run.exitCode == exitStatus, describe(run).constData());

    // Readable reports sorted by their labels, the unusable ones after them.
    std::vector<const CheckedHost *> readable, unusable;
    // unusable keeps the order of the plan. The loop over errors at the end pairs the two lists by
    // index.
    for (const CheckedHost &host : checked)
        (host.plan.damage == Damage::None ? readable : unusable).push_back(&host);
    // Labels are compared byte by byte, without regard to the locale.
    std::stable_sort(readable.begin(), readable.end(),
        [](const CheckedHost *a, const CheckedHost *b) { return a->label < b->label; });

    const QList<QList<QByteArray>> table = tableCells(run.out);
    QCOMPARE(table.size(), int(hosts.size()) + 2); // the header and the totals
    QCOMPARE(table.front(), tableHeader());
    // Row 0 is the header. The counter runs on from the readable rows into the unusable ones,
    // which also checks that the two groups are not mixed.
    int row = 1;
    for (const CheckedHost *host : readable) {
        const QList<QByteArray> &cells = table[row++];
        const HostOutcome outcome = expectedOutcome(host->plan.kind);
        // The cells are the label, the start time, six counts in cells 2 to 7, the duration, the
        // status, and the state of the list's signature.
        QCOMPARE(cells.size(), 11);
        QCOMPARE(cells[0], host->label);
        QVERIFY2(QDateTime::fromString(QString::fromUtf8(cells[1]), Qt::ISODate).isValid(), cells[1]);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(cells[2 + i], outcome.counts[i]);
        // The time taken differs from run to run, so just the form is checked: digits, a point,
        // one digit and the unit, such as "0.3 s".
        QVERIFY2(QRegExp(QStringLiteral("\\d+\\.\\d s")).exactMatch(QString::fromUtf8(cells[8])), cells[8]);
        QCOMPARE(cells[9], outcome.status);
        QCOMPARE(cells[10], QByteArray("not verified")); // the test machine trusts no list signer
    }
    for (const CheckedHost *host : unusable) {
        // Eight dashes stand for the start time, the six counts and the duration, and one more for
        // the signature, which makes eleven cells as in the other rows.
        const QList<QByteArray> expected
            = { host->reportPath, "-", "-", "-", "-", "-", "-", "-", "-", "unusable report", "-" };
        QCOMPARE(table[row++], expected);
    }
    // Unusable reports count here too: three hosts with one damaged report still give "3
    // reports:".
    QVERIFY2(table.back().front().startsWith(QByteArray::number(qulonglong(hosts.size()))
                 + (hosts.size() == 1 ? " report:" : " reports:")),
        table.back().front());

    // Each host with something to tell has its heading and then, indented,
    // the very lines its check printed; the others have no heading.
    const QList<QByteArray> lines = run.out.split('\n');
    for (const CheckedHost *host : readable) {
        const HostOutcome outcome = expectedOutcome(host->plan.kind);
        // The reason a check failed varies with the host's paths, so it is taken from what that
        // check said. The other kinds have a fixed detail in the fixture.
        const QByteArray detail
            = host->plan.kind == HostKind::Failed ? ": " + host->complaint : outcome.detail;
        // Drops the status text up to its first space. Without a space indexOf() gives -1, so
        // mid(0) keeps the whole text.
        const QByteArray heading
            = host->label + ": " + outcome.status.mid(outcome.status.indexOf(' ') + 1) + detail;
        // A whole line has to match. The result is -1 when there is none, which is what a host
        // with nothing to tell must give.
        const int at = lines.indexOf(heading);
        if (outcome.exitStatus == 0 && host->problems.isEmpty()) {
            QVERIFY2(at < 0, run.out.constData());
            continue;
        }
        // at > 0 proves that the heading was found and also keeps lines[at - 1] within the list. A
        // blank line must separate the heading from what comes before.
        QVERIFY2(
            at > 0 && lines[at - 1].isEmpty(), ("no heading '" + heading + "' in\n" + run.out).constData());
        // Collects the lines indented by two spaces and stops at the first that is not, so
        // problems of the next host are never counted here.
        QList<QByteArray> printed;
        for (int i = at + 1; i < lines.size() && lines[i].startsWith("  "); ++i)
            printed.append(lines[i].mid(2));
        // The lines are compared as a sorted list, so this checks which problems are shown and how
        // often, not their order.
        std::sort(printed.begin(), printed.end());
        QCOMPARE(printed, host->problems);
    }
    if (errors.isEmpty())
        QCOMPARE(run.err, QByteArray());
    // Guards the index into unusable below.
    QCOMPARE(size_t(errors.size()), unusable.size());
    for (int i = 0; i < errors.size(); ++i) {
        const QByteArray path = unusable[size_t(i)]->reportPath;
        // Each message is expected twice: on standard error behind the program's name, and in the
        // text as a section of its own after a blank line.
        QVERIFY2(run.err.contains("kavu-integrity-cli: " + path + ": " + errors[i]), run.err.constData());
        QVERIFY2(run.out.contains("\n\n" + path + ": unusable report: " + errors[i]), run.out.constData());
    }
}

// A report is data from another machine: nothing in it reaches the terminal
// as a control character or the page as markup.
void FleetSummarizeTest::escapedNames()
{
    ByteTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
    FleetHost host(root, "h", HostKind::NonUtf8);
    QVERIFY(host.ok);
    const QByteArray report = root + "/h.json";
    std::vector<QByteArray> args = host.checkOptions();
    args.push_back("--json=" + report);
    // The file with a non-UTF-8 name is modified, so its path appears among the problems as a
    // second text that needs escaping.
    QCOMPARE(runCli(args).exitCode, 1);
    // ESC, then a right-to-left override and an isolate that would reorder what follows.
    const QString hostile = QStringLiteral("<b>evil</b>\x1b[2J&\u00e9\u202e\u2066");
    // The JSON writer stores ESC as an escape sequence, so the report stays valid and the raw
    // character comes back when summarize parses it.
    QVERIFY(writeFile(report, setField(readAll(report), QStringLiteral("host"), hostile)));

    const QByteArray page = root + "/fleet.html";
    const CliRun run = runCli({ "summarize", "--html=" + page, report });
    QVERIFY2(run.exitCode == 1, describe(run).constData());
    QVERIFY2(!run.out.contains('\x1b'), run.out.constData());
    // On the terminal the tags, the ampersand and the accented letter stay as they are. ESC turns
    // into the four characters \x1b, and each of the two direction marks into its three UTF-8
    // bytes in the same notation, so U+202E reads \xe2\x80\xae.
    const QByteArray shownHost = "<b>evil</b>\\x1b[2J&\xc3\xa9\\xe2\\x80\\xae\\xe2\\x81\\xa6";
    QCOMPARE(tableCells(run.out).at(1).at(0), shownHost);
    // A path with an escaped byte gets a backslash in front of the whole line, and the byte 0xff
    // is shown as \xff.
    const QByteArray shownPath = "\\" + host.base + "/files/b\\xff.txt: MODIFIED";
    QVERIFY2(run.out.contains("\n  " + shownPath + "\n"), run.out.constData());

    const QByteArray html = readAll(page);
    QVERIFY(html.startsWith("<!DOCTYPE html>"));
    // Decoding replaces invalid bytes with U+FFFD, so a page that was not valid would come back
    // different.
    QCOMPARE(QString::fromUtf8(html).toUtf8(), html); // valid UTF-8
    QVERIFY2(!html.contains("<b>") && !html.contains('\x1b'), html.constData());
    // The page needs both steps: control and direction characters escaped as in the text, and then
    // the markup characters turned into entities.
    QVERIFY2(
        html.contains("<td>&lt;b&gt;evil&lt;/b&gt;\\x1b[2J&amp;\xc3\xa9\\xe2\\x80\\xae\\xe2\\x81\\xa6</td>"),
        html.constData());
    QVERIFY2(html.contains("<li>" + shownPath + "</li>"), html.constData());
    // The page has the table's rows: the other cells of the printed row are cells there.
    for (const QByteArray &cell : tableCells(run.out).at(1).mid(1))
        QVERIFY2(html.contains(">" + cell + "</td>"), cell.constData());
}

// A row with a group expects 3, whatever the hosts' own results are; the row without one expects 1
// for its modified host.
void FleetSummarizeTest::sameRun_data()
{
    QTest::addColumn<Runs>("runs");
    QTest::addColumn<Copies>("copies");
    QTest::addColumn<Groups>("groups");
    QTest::addColumn<int>("exitStatus");

    using K = HostKind;
    QTest::newRow("one run identifier in two hosts' reports")
        << Runs { { K::Intact, "fleet-1" }, { K::Modified, "fleet-1" } }
        << Copies { { "alpha", 0, "alpha" }, { "beta", 1, "beta" } }
        << Groups { { { "alpha", "beta" }, "run identifier 'fleet-1'" } } << 3;
    // Neither copy gets a host name of its own, since replacing that field would make the bytes
    // differ and, without an identifier, nothing else would link them.
    QTest::newRow("byte-identical reports without an identifier")
        << Runs { { K::Intact, "-" } } << Copies { { "alpha", 0, "" }, { "beta", 0, "" } }
        << Groups { { { "alpha", "beta" }, "the same bytes" } } << 3;
    // Run 1 has the same kind and no identifier given either, yet gamma must stay out of the group
    // because its random identifier differs.
    QTest::newRow("copies of a run without --run-id: its random identifier")
        << Runs { { K::Intact, "" }, { K::Intact, "" } }
        << Copies { { "alpha", 0, "alpha" }, { "beta", 0, "beta" }, { "gamma", 1, "" } }
        << Groups { { { "alpha", "beta" }, "run identifier '@0@'" } } << 3;
    // beta and gamma both copy run 0 but carry different host fields, so they can be matched by
    // the identifier and not by their bytes. alpha is the sole copy of run 1.
    QTest::newRow("a copied report keeps its identifier, a host field its own")
        << Runs { { K::Modified, "b/20261218T031244Z/q7" }, { K::Intact, "a/20261218T031244Z/k3" } }
        << Copies { { "alpha", 1, "" }, { "beta", 0, "" }, { "gamma", 0, "gamma" } }
        << Groups { { { "gamma", "beta" }, "run identifier 'b/20261218T031244Z/q7'" } } << 3;
    // Both kinds of match in one summary. f is the sole copy of run 2 and belongs to no group, so
    // the totals must end in "2 runs in 5 reports" out of six.
    QTest::newRow("three of one run and two of another among six")
        << Runs { { K::Intact, "-" }, { K::NotFound, "r2" }, { K::Modified, "r3" } }
        << Copies { { "a", 1, "" }, { "b", 0, "" }, { "c", 1, "" }, { "d", 0, "" }, { "e", 1, "" },
               { "f", 2, "" } }
        << Groups { { { "a", "c", "e" }, "run identifier 'r2'" }, { { "b", "d" }, "the same bytes" } } << 3;
    // Inventory entries on one machine: one host name, runs of their own.
    QTest::newRow("runs of their own on one machine")
        << Runs { { K::Intact, "one" }, { K::Modified, "two" }, { K::Intact, "" }, { K::Intact, "" } }
        << Copies { { "alpha", 0, "" }, { "beta", 1, "" }, { "gamma", 2, "" }, { "delta", 3, "" } }
        << Groups {} << 1;
}

// Reports that are one run under several hosts' names are named on standard
// error, in a section of the text and the page, and in the totals; they fail
// the summary, as an unusable report does.
void FleetSummarizeTest::sameRun()
{
    QFETCH(Runs, runs);
    QFETCH(Copies, copies);
    QFETCH(Groups, groups);
    QFETCH(int, exitStatus);

    ByteTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
    QVERIFY(QDir().mkpath(QFile::decodeName(root + "/reports")));
    std::vector<QByteArray> reports, runIds;
    for (size_t i = 0; i < runs.size(); ++i) {
        FleetHost host(root, "run" + QByteArray::number(qulonglong(i)), runs[i].kind);
        QVERIFY(host.ok);
        std::vector<QByteArray> args = host.checkOptions();
        args.push_back("--json=" + host.base + "/report.json");
        // "-" is a mark of this test and must not reach check as an identifier.
        if (!runs[i].runId.isEmpty() && runs[i].runId != "-")
            args.push_back("--run-id=" + runs[i].runId);
        const CliRun run = runCli(args);
        QVERIFY2(run.exitCode == expectedOutcome(runs[i].kind).exitStatus, describe(run).constData());
        QJsonObject report = QJsonDocument::fromJson(readAll(host.base + "/report.json")).object();
        if (runs[i].runId == "-")
            report.remove(QStringLiteral("runId"));
        // Read from the report, because a random identifier is not known beforehand. For "-" the
        // field was just removed and the entry is empty.
        runIds.push_back(report.value(QStringLiteral("runId")).toString().toUtf8());
        // All reports are serialized here once, and unedited copies share these very bytes.
        reports.push_back(QJsonDocument(report).toJson());
    }
    for (const CopyPlan &copy : copies) {
        const QByteArray &report = reports[size_t(copy.run)];
        // A new host name changes the bytes but leaves the run identifier alone.
        const QByteArray written = copy.host.isEmpty()
            ? report
            : setField(report, QStringLiteral("host"), QString::fromUtf8(copy.host));
        QVERIFY(writeFile(root + "/reports/" + copy.name + ".json", written));
    }

    QVERIFY(QDir::setCurrent(dir.path()));
    const CliRun run = runCli({ "summarize", "--html=fleet.html", "reports" });
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    QVERIFY2(run.exitCode == exitStatus, describe(run).constData());

    // A copy carries the host field of the report it copies; a row names its
    // file wherever two reports carry one host name.
    const auto hostOf = [](const CopyPlan &copy) {
        return copy.host.isEmpty() ? QSysInfo::machineHostName().toUtf8() : copy.host;
    };
    // Must be complete before labelOf() is called, as one later copy with the same host name
    // changes the label.
    QMap<QByteArray, int> hostCount;
    for (const CopyPlan &copy : copies)
        ++hostCount[hostOf(copy)];
    // Gives the label of the copy with this name, which must be in copies, as the result of the
    // search is used without a test. A report without any host name is labelled by its file.
    const auto labelOf = [&](const QByteArray &name) {
        const auto copy
            = std::find_if(copies.begin(), copies.end(), [&](const CopyPlan &c) { return c.name == name; });
        const QByteArray host = hostOf(*copy), file = "reports/" + name + ".json";
        return host.isEmpty() ? file : hostCount[host] > 1 ? host + " (" + file + ")" : host;
    };

    const QByteArray page = readAll(root + "/fleet.html");
    // Both texts are built up whole over all groups and then compared exactly, so the order of the
    // groups in a row matters.
    QByteArray errors, sections;
    int inGroups = 0;
    for (const SameRunGroup &group : groups) {
        QByteArray reason = group.reason;
        // Puts the real identifiers in place of the marks: "@0@" becomes the identifier that run 0
        // got.
        for (size_t i = 0; i < runIds.size(); ++i)
            reason.replace("@" + QByteArray::number(qulonglong(i)) + "@", runIds[i]);
        // For the first row this gives "same run in 2 reports (run identifier 'fleet-1')".
        const QByteArray title
            = "same run in " + QByteArray::number(group.names.size()) + " reports (" + reason + ")";
        const QByteArray heading = title + ": at most one is its host's own report";
        QByteArrayList files;
        // A blank line separates a section from the one before it; the first has none here, as the
        // text before it belongs to the table.
        sections += (sections.isEmpty() ? "" : "\n") + heading + "\n";
        for (const QByteArray &name : group.names) {
            files.append("reports/" + name + ".json");
            sections += "  " + labelOf(name) + "\n";
        }
        // Standard error lists the files on one line within the message, while the sections list
        // the labels one below the other.
        errors += "kavu-integrity-cli: " + title + ": " + files.join(", ")
            + ": at most one is its host's own report\n";
        inGroups += group.names.size();
        // The page writes the quotes around an identifier as &#39;. The replacement works on a
        // copy, since heading is const.
        QVERIFY2(
            page.contains("<h2>" + QByteArray(heading).replace("'", "&#39;") + "</h2>"), page.constData());
    }
    // Also covers the row without groups, where standard error must be empty.
    QCOMPARE(run.err, errors);
    const QList<QList<QByteArray>> table = tableCells(run.out);
    // Reports of one run are not merged: each copy keeps its row.
    QCOMPARE(table.size(), int(copies.size()) + 2);
    const QByteArray totals = table.back().front();
    if (groups.empty()) {
        QVERIFY2(!totals.contains(" in "), totals.constData());
    } else {
        const QByteArray runsIn = groups.size() == 1 ? " run in " : " runs in ";
        // With one group of two the totals end in ", 1 run in 2 reports".
        QVERIFY2(totals.endsWith(", " + QByteArray::number(qulonglong(groups.size())) + runsIn
                     + QByteArray::number(inGroups) + " reports"),
            totals.constData());
    }
    // The sections of the same runs come right after the table, before the hosts'.
    const int tableEnd = run.out.indexOf("\n\n") + 2;
    // Without groups sections is empty and the first half holds trivially; the second half then
    // demands that no such section is printed at all.
    QVERIFY2(run.out.mid(tableEnd, sections.size()) == sections
            && !run.out.mid(tableEnd + sections.size()).contains("same run"),
        run.out.constData());
}

void FleetSummarizeTest::failures_data()
{
    QTest::addColumn<Texts>("args"); // "ROOT" stands for the test's directory
    QTest::addColumn<QByteArray>("error");
    // False where the command line is refused or no operand leads to a report.
    QTest::addColumn<bool>("printsTable");

    QTest::newRow("no report given") << Texts { "summarize" } << QByteArray("no REPORT given") << false;
    QTest::newRow("empty directory") << Texts { "summarize", "ROOT/empty" }
                                     << QByteArray("no reports (*.json) in 'ROOT/empty'") << false;
    QTest::newRow("empty directory beside a report")
        << Texts { "summarize", "ROOT/empty", "ROOT/intact.json" }
        << QByteArray("no reports (*.json) in 'ROOT/empty'") << true;
    QTest::newRow("report not found")
        << Texts { "summarize", "ROOT/gone.json", "ROOT/intact.json" }
        << QByteArray("ROOT/gone.json: cannot open: No such file or directory") << true;
    // The sole operand cannot be summarized, yet it gets a row, so a table is expected. Opening a
    // FIFO for reading normally waits for a writer, so the type has to be noticed without getting
    // stuck there.
    QTest::newRow("a FIFO is no report") << Texts { "summarize", "ROOT/fifo.json" }
                                         << QByteArray("ROOT/fifo.json: not a regular file") << true;
    // The report itself is intact. The page that could not be written is what raises the status to
    // 3, and the text must not be lost with it.
    QTest::newRow("page cannot be written")
        << Texts { "summarize", "--html=ROOT/gone/page.html", "ROOT/intact.json" }
        << QByteArray("cannot write report 'ROOT/gone/page.html': No such file or directory") << true;
    // Named in messages escaped once, as check names its paths.
    QTest::newRow("empty directory, a tab in its name")
        << Texts { "summarize", "ROOT/emp\ty" } << QByteArray("no reports (*.json) in 'ROOT/emp\\x09y'")
        << false;
    QTest::newRow("page in a missing directory with ESC in its name")
        << Texts { "summarize", "--html=ROOT/nodir\x1b[2J/x.html", "ROOT/intact.json" }
        << QByteArray("cannot write report 'ROOT/nodir\\x1b[2J/x.html': No such file or directory") << true;
    // A wrong option stops the program before any report is summarized, even though a readable one
    // is given.
    QTest::newRow("bad option") << Texts { "summarize", "--json", "ROOT/intact.json" }
                                << QByteArray("unrecognized option '--json'") << false;
    QTest::newRow("option without its value") << Texts { "summarize", "ROOT/intact.json", "--html" }
                                              << QByteArray("option '--html' requires an argument") << false;
}

// Each ends in status 3 with its complaint; a table is still printed where
// some report could be read.
void FleetSummarizeTest::failures()
{
    QFETCH(Texts, args);
    QFETCH(QByteArray, error);
    QFETCH(bool, printsTable);

    ByteTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
    // Both empty directories and the FIFO are made for each row. ROOT/gone, ROOT/gone.json and the
    // directory with ESC in its name are left out, as the rows need them missing.
    QVERIFY(QDir().mkpath(QFile::decodeName(root + "/empty")));
    QVERIFY(QDir().mkpath(QFile::decodeName(root + "/emp\ty")));
    QCOMPARE(mkfifo((root + "/fifo.json").constData(), 0644), 0);
    FleetHost host(root, "host", HostKind::Intact);
    QVERIFY(host.ok);
    std::vector<QByteArray> check = host.checkOptions();
    check.push_back("--json=" + root + "/intact.json");
    QCOMPARE(runCli(check).exitCode, 0);

    std::vector<QByteArray> launchArgs;
    // The replacement changes the array it is called on, so it works on a copy of the const
    // argument.
    for (const QByteArray &arg : args)
        launchArgs.push_back(QByteArray(arg).replace("ROOT", root));
    const CliRun run = runCli(launchArgs);
    QVERIFY2(run.exitCode == 3, describe(run).constData());
    QVERIFY2(run.err.contains("kavu-integrity-cli: " + error.replace("ROOT", root)), run.err.constData());
    // The header begins with "host ", which shows whether a table was printed. The comparison
    // works both ways, so an unexpected table fails too.
    QCOMPARE(run.out.startsWith("host "), printsTable);
}

// The rows name one file in several ways and expect it to count once. Counting it twice would show
// in the totals and also give status 3 for one run in two reports.
void FleetSummarizeTest::oneFileOnce_data()
{
    QTest::addColumn<Texts>("operands"); // in the test's directory, which holds reports/
    QTest::addColumn<QByteArray>("totals");
    QTest::addColumn<int>("exitStatus");

    // The test machine trusts no list signer.
    const QByteArray both = "2 reports: 1 intact, 1 modified, 2 hosts' lists not verified";
    QTest::newRow("a directory and a file in it") << Texts { "reports", "reports/host0-alpha.json" } << both << 1;
    QTest::newRow("one directory twice") << Texts { "reports", "reports/" } << both << 1;
    // Only the modified host is named, so a single report must remain.
    QTest::newRow("two spellings of one path")
        << Texts { "reports/host1-beta.json", "./reports//host1-beta.json" }
        << QByteArray("1 report: 1 modified, 1 host's list not verified") << 1;
    // The link has another name in another directory, so comparing paths, even resolved ones,
    // would not join the two. They agree in being the same file on disk.
    QTest::newRow("a hard link beside the file") << Texts { "reports", "linked/beta.json" } << both << 1;
    // A copy is another file: one run in two reports, as before.
    QTest::newRow("a copy is not the file")
        << Texts { "reports/host1-beta.json", "copied/beta.json" }
        << QByteArray("2 reports: 2 modified, 2 hosts' lists not verified, 1 run in 2 reports") << 3;
}

// A file named more than once is summarized once: not taken for two reports
// of one run.
void FleetSummarizeTest::oneFileOnce()
{
    QFETCH(Texts, operands);
    QFETCH(QByteArray, totals);
    QFETCH(int, exitStatus);

    ByteTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
    // Leaves reports/host0-alpha.json and reports/host1-beta.json, the names the rows are written
    // with. Just the number of hosts is needed from the result.
    QCOMPARE(checkHosts(root, { { "alpha", HostKind::Intact }, { "beta", HostKind::Modified } }, true).size(),
        size_t(2));
    QVERIFY(QDir().mkpath(QFile::decodeName(root + "/linked")));
    QVERIFY(QDir().mkpath(QFile::decodeName(root + "/copied")));
    // A hard link needs both names on one file system, which holds as both lie below root.
    QCOMPARE(link((root + "/reports/host1-beta.json").constData(), (root + "/linked/beta.json").constData()), 0);
    // Same bytes in a file of its own, which is what sets this case apart from the link.
    QVERIFY(writeFile(root + "/copied/beta.json", readAll(root + "/reports/host1-beta.json")));

    CliLaunch launch;
    launch.args = { "summarize" };
    for (const QByteArray &operand : operands)
        launch.args.push_back(operand);
    QVERIFY(QDir::setCurrent(dir.path()));
    const CliRun run = runCli(launch);
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    QVERIFY2(run.exitCode == exitStatus, describe(run).constData());
    // The whole line is compared, so a report counted twice or an added note on a shared run makes
    // the test fail.
    QCOMPARE(tableCells(run.out).back().front(), totals);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(FleetSummarizeTest)
#include "tst_fleetsummarize.moc"
