/*
 * Turns the reports read by summarize into one FleetView and prints that view as aligned text.
 * fleetView() splits the reports into readable and unusable ones, gives each a label, sorts the
 * readable ones, then builds rows, sections, groups of same runs and totals in that order. Report
 * texts pass through shown() or fileLine() on their way in, so fleetText() lays out finished cells
 * without escaping. Rows and meta are appended in pairs and share an index. The exit status is
 * worked out apart from the view, by folding the reports through worseExitStatus().
 */
#include "cli/fleet/fleetsummary.h"

#include "cli/cliexit.h"
#include "cli/fleet/samerun.h"
#include "engine/run/outcome.h"
#include "engine/system/terminalescape.h"
#include "reports/markupescape.h"

#include <QMap>
#include <QString>

#include <algorithm>

namespace
{

// A text from a report as the terminal may show it.
QByteArray shown(const QByteArray &text)
{
    bool escaped = false;
    return escapedName(text, &escaped);
}

QByteArray shown(const QString &text)
{
    // The escaping works on bytes, so the text becomes UTF-8 first.
    return shown(text.toUtf8());
}

// A file's line as check -v prints it: an escaped name starts with a backslash.
QByteArray fileLine(const ReportedFile &file)
{
    bool escaped = false;
    QByteArray line = escapedName(file.path, &escaped);
    // The backslash in front tells a reader that the name was escaped and must be undone before
    // use.
    if (escaped)
        line.prepend('\\');
    const StateRow *row = outcomeRowNamed(file.state.constData());
    line += ": ";
    line += row->label;
    if (row->reason)
        line += " (" + shown(file.error) + ")";
    return line;
}

// Every status without a case of its own, ExitInterrupted among them, comes out as "interrupted".
const char *statusWord(int status)
{
    switch (status) {
    case ExitIntact:
        return "intact";
    case ExitModified:
        return "modified";
    case ExitIncomplete:
        return "incomplete";
    case ExitFailure:
        return "failed";
    case ExitNothingChecked:
        return "nothing checked";
    case ExitMalformed:
        return "malformed list";
    case ExitNotAuthentic:
        return "unverified list";
    case ExitReaderGone:
        return "output closed";
    default:
        return "interrupted";
    }
}

const char unusableWord[] = "unusable report";

QByteArray count(uint64_t value)
{
    return QByteArray::number(qulonglong(value));
}

QByteArray durationText(double seconds)
{
    if (seconds < 59.95)
        return QByteArray::number(seconds, 'f', 1) + " s";
    const qint64 total = qint64(seconds + 0.5);
    const QByteArray secondsPart = ':' + QByteArray::number(total % 60).rightJustified(2, '0');
    if (total < 3600)
        return QByteArray::number(total / 60) + secondsPart;
    return QByteArray::number(total / 3600) + ':'
        + QByteArray::number((total / 60) % 60).rightJustified(2, '0') + secondsPart;
}

// The heading of a host's section: what its status says, and why.
QByteArray sectionHeading(const QByteArray &label, const HostReport &report)
{
    // A failure text takes precedence over the counts; they explain the status only when the
    // report gives no failure.
    QByteArray heading = label + ": " + statusWord(report.exitStatus);
    if (!report.failure.isEmpty())
        heading += ": " + shown(report.failure);
    else if (report.exitStatus == ExitNothingChecked)
        heading += ": listed " + count(report.counts.listed) + ", dropped " + count(report.counts.dropped);
    else if (report.exitStatus == ExitMalformed)
        heading += ": " + count(report.counts.malformedLines)
            + (report.counts.malformedLines == 1 ? " malformed line" : " malformed lines");
    return heading;
}

// Whether the host's list was verified, and by whom.
QByteArray listCell(const ReportedSignature &signature)
{
    // Checked before verified, so that a report that says nothing of a signature is not shown as
    // one whose list failed verification.
    if (!signature.recorded)
        return "not recorded";
    return signature.verified ? "signed by " + shown(signature.signer) : QByteArray("not verified");
}

// withUnlisted: the table has the column of check --unlisted's findings,
// "-" for a run that did not look for them.
QList<QByteArray> rowOf(const QByteArray &label, const HostReport &report, bool withUnlisted)
{
    const RunSummary &c = report.counts;
    QList<QByteArray> row
        = { label, shown(report.started), count(c.listed), count(c.checked), count(c.intact),
              count(c.modified), count(c.notFound), count(c.errors), durationText(report.durationSeconds),
              QByteArray::number(report.exitStatus) + ' ' + statusWord(report.exitStatus),
              listCell(report.listSignature) };
    // Index 8 is the place between errors and duration. fleetView() inserts the heading at the
    // same index, and the two must move together.
    if (withUnlisted)
        row.insert(8, c.unlistedSought ? count(c.unlisted) : QByteArray("-"));
    return row;
}

int displayWidth(const QByteArray &text)
{
    // Counts UTF-16 units instead of bytes, so an "é" of two bytes takes one column of padding.
    return QString::fromUtf8(text).size();
}

} // namespace

// The columns holding numbers: all but the host, the time, the status and the list.
bool rightAlignedColumn(int column, int columns)
{
    // Of 11 columns, 2 to 8 are right-aligned; with the unlisted column there are 12, and 2 to 9
    // are. The test counts from both ends, so a number column added in between needs no change
    // here.
    return column >= 2 && column < columns - 2;
}

int worseExitStatus(int a, int b)
{
    // A run that did not end by itself has no verdict of its own.
    const int worse = morePressingExitStatus(a, b);
    // The replacement comes after the choice, so the result is never ExitInterrupted or
    // ExitReaderGone, even when both arguments are the same.
    return worse == ExitInterrupted || worse == ExitReaderGone ? ExitFailure : worse;
}

int fleetExitStatus(const std::vector<FleetReport> &reports)
{
    // The fold starts at the mildest status, which is also the result for an empty list.
    int status = ExitIntact;
    for (const FleetReport &report : reports)
        status = worseExitStatus(status, report.unusable.isEmpty() ? report.report.exitStatus : ExitFailure);
    return status;
}

FleetView fleetView(const std::vector<FleetReport> &reports)
{
    FleetView view;
    view.header = { "host", "time", "listed", "checked", "intact", "modified", "not found", "errors",
        "duration", "status", "list" };

    // Only readable reports are counted, as an unusable one has no host to clash with. With two
    // reports of web1 from a.json and b.json, the labels become "web1 (a.json)" and "web1
    // (b.json)".
    QMap<QString, int> hostCount;
    for (const FleetReport &report : reports) {
        if (report.unusable.isEmpty())
            ++hostCount[report.report.host];
    }
    // Points into the caller's vector, which stays unchanged during the call; the view itself
    // keeps copies and no pointers.
    struct Labelled {
        QByteArray label;
        const FleetReport *report;
    };
    std::vector<Labelled> readable, unusable;
    for (const FleetReport &report : reports) {
        if (!report.unusable.isEmpty()) {
            unusable.push_back({ shown(report.source), &report });
            continue;
        }
        const QString &host = report.report.host;
        QByteArray label = host.isEmpty() ? shown(report.source) : shown(host);
        if (!host.isEmpty() && hostCount.value(host) > 1)
            label += " (" + shown(report.source) + ")";
        readable.push_back({ label, &report });
    }
    // Labels compare as bytes, so "web10" comes before "web2". Equal labels keep the order in
    // which the reports were given.
    std::stable_sort(readable.begin(), readable.end(),
        [](const Labelled &a, const Labelled &b) { return a.label < b.label; });

    // One run that looked for unlisted files is enough to give the whole table the column.
    const bool withUnlisted = std::any_of(readable.begin(), readable.end(),
        [](const Labelled &entry) { return entry.report->report.counts.unlistedSought; });
    if (withUnlisted)
        view.header.insert(8, "unlisted");
    QMap<int, int> byStatus;
    size_t unverified = 0;
    for (const Labelled &entry : readable) {
        const HostReport &report = entry.report->report;
        view.rows.append(rowOf(entry.label, report, withUnlisted));
        view.meta.push_back(
            { report.exitStatus, false, report.host.isEmpty() ? QByteArray() : shown(report.host),
                QDateTime::fromString(report.started, Qt::ISODate) });
        ++byStatus[report.exitStatus];
        unverified += report.listSignature.verified ? 0 : 1;
        FleetSection section;
        for (const ReportedFile &file : report.files) {
            if (outcomeRowNamed(file.state.constData())->problem)
                section.lines.append(fileLine(file));
        }
        for (const QByteArray &line : report.findings)
            section.lines.append(line); // escaped as check escapes its lines
        // An intact host still gets a section when it has lines to show, and a host with another
        // status gets one even without lines, for its heading.
        if (report.exitStatus != ExitIntact || !section.lines.isEmpty()) {
            section.heading = sectionHeading(entry.label, report);
            view.sections.push_back(section);
        }
    }
    // Held back until the groups are known, then put in front of the hosts' sections.
    std::vector<FleetSection> sameRunSections;
    std::vector<const FleetReport *> inOrder;
    // Grouping follows the sorted order, so groups and the files in them appear as the table lists
    // them, not as they were given.
    for (const Labelled &entry : readable)
        inOrder.push_back(entry.report);
    for (const std::vector<const FleetReport *> &group : sameRunGroups(inOrder)) {
        SameRun run;
        run.title = "same run in " + QByteArray::number(qulonglong(group.size())) + " reports ("
            + sameRunReason(*group.front()) + ")";
        FleetSection section;
        section.heading = run.title + ": at most one is its host's own report";
        for (const FleetReport *report : group) {
            run.sources.append(shown(report->source));
            // Matches by address to get the label back. It always finds an entry, because the
            // groups hold only pointers taken from readable.
            const auto labelled = std::find_if(readable.begin(), readable.end(),
                [report](const Labelled &entry) { return entry.report == report; });
            section.lines.append(labelled->label);
        }
        view.sameRuns.push_back(run);
        sameRunSections.push_back(section);
    }
    // Must run before the unusable reports add their sections, which then stay last.
    view.sections.insert(view.sections.begin(), sameRunSections.begin(), sameRunSections.end());

    for (const Labelled &entry : unusable) {
        QList<QByteArray> row = { entry.label };
        // Goes by the finished header, so the row has as many cells as the others with or without
        // the unlisted column.
        for (int column = 1; column < view.header.size(); ++column)
            row.append(view.header[column] == "status" ? QByteArray(unusableWord) : QByteArray("-"));
        view.rows.append(row);
        view.meta.push_back({ ExitFailure, true, QByteArray(), QDateTime() });
        view.sections.push_back(
            { entry.label + ": " + unusableWord + ": " + shown(entry.report->unusable), {} });
    }

    const auto plural = [](size_t n, const char *one, const char *many) {
        return QByteArray::number(qulonglong(n)) + ' ' + (n == 1 ? one : many);
    };
    view.totals = plural(reports.size(), "report", "reports") + ":";
    // The first part follows the colon after a space, later ones after a comma: "3 reports: 2
    // intact, 1 modified".
    QByteArray separator = " ";
    static const int totalsOrder[] = { ExitIntact, ExitModified, ExitIncomplete, ExitNothingChecked,
        ExitMalformed, ExitFailure, ExitNotAuthentic, ExitInterrupted };
    for (int status : totalsOrder) {
        if (byStatus.value(status) == 0)
            continue;
        view.totals += separator + QByteArray::number(byStatus.value(status)) + ' ' + statusWord(status);
        separator = ", ";
    }
    if (!unusable.empty())
        view.totals += separator + plural(unusable.size(), "unusable report", "unusable reports");
    if (unverified > 0)
        view.totals
            += separator + plural(unverified, "host's list not verified", "hosts' lists not verified");
    // Counts the groups and then the reports in them: one run found in two files adds "1 run in 2
    // reports".
    if (!view.sameRuns.empty()) {
        size_t inSameRuns = 0;
        for (const SameRun &run : view.sameRuns)
            inSameRuns += size_t(run.sources.size());
        view.totals += separator + plural(view.sameRuns.size(), "run", "runs") + " in "
            + plural(inSameRuns, "report", "reports");
    }
    return view;
}

QByteArray fleetText(const FleetView &view)
{
    // Widths are measured over the header and all rows before any line is made, so the padding
    // below is never negative.
    std::vector<int> widths(size_t(view.header.size()), 0);
    const auto measure = [&](const QList<QByteArray> &cells) {
        for (int i = 0; i < cells.size() && i < int(widths.size()); ++i)
            widths[size_t(i)] = std::max(widths[size_t(i)], displayWidth(cells[i]));
    };
    measure(view.header);
    for (const QList<QByteArray> &row : view.rows)
        measure(row);
    const auto line = [&](const QList<QByteArray> &cells) {
        QByteArray text;
        for (int i = 0; i < cells.size(); ++i) {
            const QByteArray padding(widths[size_t(i)] - displayWidth(cells[i]), ' ');
            if (i > 0)
                text += "  ";
            text += rightAlignedColumn(i, cells.size()) ? padding + cells[i] : cells[i] + padding;
        }
        // Padding of a left-aligned last cell would leave blanks at the end of the line.
        while (text.endsWith(' '))
            text.chop(1);
        return text + '\n';
    };

    QByteArray text = line(view.header);
    for (const QList<QByteArray> &row : view.rows)
        text += line(row);
    text += view.totals + '\n';
    for (const FleetSection &section : view.sections) {
        text += '\n' + section.heading + '\n';
        for (const QByteArray &fileLine : section.lines)
            text += "  " + fileLine + '\n';
    }
    return text;
}
