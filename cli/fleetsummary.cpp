/*
 * Turns the reports read back from many hosts into one fleet table, with a section for each host
 * that needs attention, and renders it as plain text or as an HTML page. fleetView does the
 * deciding: it labels and sorts the hosts, picks the files to name, groups reports of the same run
 * and counts the totals. It leaves strings already escaped for the terminal in a FleetView, and
 * fleetText and fleetHtml only lay these out, so both outputs say the same. fleetExitStatus folds
 * the same reports into one status, apart from the view.
 */
#include "cli/fleetsummary.h"

#include "cli/cliexit.h"
#include "cli/samerun.h"
#include "engine/outcome.h"
#include "engine/terminalescape.h"
#include "reports/markupescape.h"

#include <QMap>
#include <QString>

#include <algorithm>

namespace
{

// A text from a report as the terminal may show it.
QByteArray shown(const QByteArray &text)
{
    // escapedName demands the flag, but it is dropped here: of the texts shown, only the file
    // names in fileLine get a leading backslash when escaped.
    bool escaped = false;
    return escapedName(text, &escaped);
}

QByteArray shown(const QString &text)
{
    return shown(text.toUtf8());
}

// A file's line as check -v prints it: an escaped name starts with a backslash.
QByteArray fileLine(const ReportedFile &file)
{
    bool escaped = false;
    QByteArray line = escapedName(file.path, &escaped);
    if (escaped)
        line.prepend('\\');
    // The row is dereferenced at once, so file.state has to be the JSON name of an outcome, as
    // ReportedFile describes it.
    const StateRow *row = outcomeRowNamed(file.state.constData());
    line += ": ";
    line += row->label;
    // Only an outcome whose row has a reason shows the error text, in parentheses after the label.
    if (row->reason)
        line += " (" + shown(file.error) + ")";
    return line;
}

// ExitInterrupted has no case of its own and gets its word from the default.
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
    case ExitReaderGone:
        return "output closed";
    default:
        return "interrupted";
    }
}

const char unusableWord[] = "unusable report";

// Position in the precedence, higher is worse.
int severity(int status)
{
    // The ranks are separate from the exit codes' own numbers: a modified host (2) outweighs an
    // incomplete one (1), and a host where nothing was checked (3) outweighs both. A new exit
    // status without a case here ranks with the failures.
    switch (status) {
    case ExitIntact:
        return 0;
    case ExitIncomplete:
        return 1;
    case ExitModified:
        return 2;
    case ExitNothingChecked:
        return 3;
    case ExitMalformed:
        return 4;
    default: // ExitFailure, ExitInterrupted, ExitReaderGone
        return 5;
    }
}

// The cast settles the overload of QByteArray::number: uint64_t is unsigned long on some
// platforms, where qulonglong is unsigned long long.
QByteArray count(uint64_t value)
{
    return QByteArray::number(qulonglong(value));
}

QByteArray durationText(double seconds)
{
    // From 59.95 on, one decimal would round up to "60.0 s", so the minutes form takes over there:
    // 59.96 gives "1:00".
    if (seconds < 59.95)
        return QByteArray::number(seconds, 'f', 1) + " s";
    // Rounded before it is split, so that the seconds never reach 60: 119.6 becomes 120 and prints
    // as "2:00", not "1:60".
    const qint64 total = qint64(seconds + 0.5);
    const QByteArray secondsPart = ':' + QByteArray::number(total % 60).rightJustified(2, '0');
    if (total < 3600)
        return QByteArray::number(total / 60) + secondsPart;
    // For 3725.4 seconds, total is 3725: 1 hour, 62 % 60 = 2 minutes and 5 seconds, printed as
    // "1:02:05".
    return QByteArray::number(total / 3600) + ':'
        + QByteArray::number((total / 60) % 60).rightJustified(2, '0') + secondsPart;
}

// The heading of a host's section: what its status says, and why.
QByteArray sectionHeading(const QByteArray &label, const HostReport &report)
{
    // The report's own failure text comes first; the counts are only given when there is none and
    // the status is one they explain, as in "web: malformed list: 2 malformed lines".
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

// The cells follow the order of the header in fleetView, ten in both branches. A change to the
// columns has to be made there, here and in rightAligned.
QList<QByteArray> rowOf(const QByteArray &label, const HostReport &report)
{
    const QByteArray status = QByteArray::number(report.exitStatus) + ' ' + statusWord(report.exitStatus);
    if (report.failureRecord) // no run to tell of
        return { label, "-", "-", "-", "-", "-", "-", "-", "-", status };
    const RunSummary &c = report.counts;
    return { label, shown(report.started), count(c.listed), count(c.checked), count(c.intact),
        count(c.modified), count(c.notFound), count(c.errors), durationText(report.durationSeconds), status };
}

// The columns holding numbers are aligned to the right.
bool rightAligned(int column)
{
    // Columns are counted from 0: 2 is "listed" and 8 is "duration". The text and the HTML table
    // both ask here.
    return column >= 2 && column <= 8;
}

// Counts UTF-16 units instead of bytes: "é" takes two bytes in UTF-8 but one column, and padding
// by bytes would shift the cells after it.
int displayWidth(const QByteArray &text)
{
    return QString::fromUtf8(text).size();
}

// The view's texts are already escaped as the terminal shows them (valid
// UTF-8, no control characters, backslashes doubled): the page only needs its
// markup escaped, or its backslashes would be doubled twice.
QByteArray html(const QByteArray &text)
{
    return QByteArray::fromStdString(htmlMarkupEscaped(text.constData(), size_t(text.size())));
}

} // namespace

// Of two statuses with the same rank the first is kept. ExitInterrupted never comes out, because
// it is turned into ExitFailure: it tells of a host's run, not of this one.
int worseExitStatus(int a, int b)
{
    const int worse = severity(a) >= severity(b) ? a : b;
    return worse == ExitInterrupted ? ExitFailure : worse;
}

// Starts from the mildest status, so an empty set of reports counts as intact. An unusable report
// counts as ExitFailure without a look at its exitStatus, which would be 0 by default and pass for
// intact.
int fleetExitStatus(const std::vector<FleetReport> &reports)
{
    int status = ExitIntact;
    for (const FleetReport &report : reports)
        status = worseExitStatus(status, report.unusable.isEmpty() ? report.report.exitStatus : ExitFailure);
    return status;
}

// Works in a fixed order: labels first, then the rows and sections of the readable reports, the
// same-run groups, the unusable reports and last the totals, which need the counts gathered on the
// way.
FleetView fleetView(const std::vector<FleetReport> &reports)
{
    FleetView view;
    view.header = { "host", "time", "listed", "checked", "intact", "modified", "not found", "errors",
        "duration", "status" };

    // Counted over the readable reports before any label is made, because a label depends on
    // whether its host turns up again later.
    QMap<QString, int> hostCount;
    for (const FleetReport &report : reports) {
        if (report.unusable.isEmpty())
            ++hostCount[report.report.host];
    }
    // The pointer leads into the caller's vector, which stays unchanged during the call. It also
    // serves as the report's identity when the same-run groups look up their labels.
    struct Labelled {
        QByteArray label;
        const FleetReport *report;
    };
    std::vector<Labelled> readable, unusable;
    for (const FleetReport &report : reports) {
        // Unusable reports are set apart here and keep the order they were given in; their rows
        // come after the sorted ones.
        if (!report.unusable.isEmpty()) {
            unusable.push_back({ shown(report.source), &report });
            continue;
        }
        const QString &host = report.report.host;
        // A report without a host name goes by its source. Two reports of host "db" become "db
        // (a.json)" and "db (b.json)", so that their rows can be told apart.
        QByteArray label = host.isEmpty() ? shown(report.source) : shown(host);
        if (!host.isEmpty() && hostCount.value(host) > 1)
            label += " (" + shown(report.source) + ")";
        readable.push_back({ label, &report });
    }
    // Sorted by the bytes of the label as displayed; equal labels stay in the order given, which
    // keeps the output the same from run to run.
    std::stable_sort(readable.begin(), readable.end(),
        [](const Labelled &a, const Labelled &b) { return a.label < b.label; });

    QMap<int, int> byStatus;
    for (const Labelled &entry : readable) {
        const HostReport &report = entry.report->report;
        view.rows.append(rowOf(entry.label, report));
        ++byStatus[report.exitStatus];
        FleetSection section;
        for (const ReportedFile &file : report.files) {
            if (outcomeRowNamed(file.state.constData())->problem)
                section.lines.append(fileLine(file));
        }
        // An intact host with no problem file gets no section, since its row says it all. Problem
        // files bring one even when the status is intact.
        if (report.exitStatus != ExitIntact || !section.lines.isEmpty()) {
            section.heading = sectionHeading(entry.label, report);
            view.sections.push_back(section);
        }
    }
    std::vector<FleetSection> sameRunSections;
    std::vector<const FleetReport *> inOrder;
    for (const Labelled &entry : readable)
        inOrder.push_back(entry.report);
    // The candidates are passed in table order. Each group needs at least one member, because its
    // reason is taken from the first.
    for (const std::vector<const FleetReport *> &group : sameRunGroups(inOrder)) {
        SameRun run;
        run.title = "same run in " + QByteArray::number(qulonglong(group.size())) + " reports ("
            + sameRunReason(*group.front()) + ")";
        FleetSection section;
        section.heading = run.title + ": at most one is its host's own report";
        for (const FleetReport *report : group) {
            run.sources.append(shown(report->source));
            // The result is used without a check against end(): inOrder was filled from readable,
            // so a pointer handed back in a group is found there.
            const auto labelled = std::find_if(readable.begin(), readable.end(),
                [report](const Labelled &entry) { return entry.report == report; });
            section.lines.append(labelled->label);
        }
        view.sameRuns.push_back(run);
        sameRunSections.push_back(section);
    }
    // The same-run sections were kept aside to go in front of the hosts' sections, which are
    // already in the view.
    view.sections.insert(view.sections.begin(), sameRunSections.begin(), sameRunSections.end());

    for (const Labelled &entry : unusable) {
        QList<QByteArray> row = { entry.label };
        // Dashes fill columns 1 to 8, between the label and the status, so that this row is as
        // long as the others.
        for (int column = 1; column < view.header.size() - 1; ++column)
            row.append("-");
        row.append(unusableWord);
        view.rows.append(row);
        view.sections.push_back(
            { entry.label + ": " + unusableWord + ": " + shown(entry.report->unusable), {} });
    }

    const auto plural = [](size_t n, const char *one, const char *many) {
        return QByteArray::number(qulonglong(n)) + ' ' + (n == 1 ? one : many);
    };
    view.totals = plural(reports.size(), "report", "reports") + ":";
    // The first part follows the colon after a blank and later ones after a comma, as in "3
    // reports: 2 intact, 1 modified".
    QByteArray separator = " ";
    static const int totalsOrder[] = { ExitIntact, ExitModified, ExitIncomplete, ExitNothingChecked,
        ExitMalformed, ExitFailure, ExitInterrupted };
    for (int status : totalsOrder) {
        if (byStatus.value(status) == 0)
            continue;
        view.totals += separator + QByteArray::number(byStatus.value(status)) + ' ' + statusWord(status);
        separator = ", ";
    }
    if (!unusable.empty())
        view.totals += separator + plural(unusable.size(), "unusable report", "unusable reports");
    if (!view.sameRuns.empty()) {
        // Adds up the members of the groups: one group of two reports gives "1 run in 2 reports".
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
    // Header and rows are all measured before the first line is built. The line lambda indexes
    // widths by cell without a bound, so no row may have more cells than the header.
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
            text += rightAligned(i) ? padding + cells[i] : cells[i] + padding;
        }
        // The last column is padded like the others; the blanks this leaves at the end of a line
        // are cut off.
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

// Each text from the view goes through html() on its way into the page; only the literals here are
// markup.
QByteArray fleetHtml(const FleetView &view)
{
    QByteArray page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
                      "<title>Integrity of the fleet</title>\n"
                      "<style>table{border-collapse:collapse}th,td{border:1px solid #888;padding:2px 8px}"
                      "td.n{text-align:right}li{font-family:monospace}</style>\n"
                      "</head><body>\n<h1>Integrity of the fleet</h1>\n<table>\n<tr>";
    for (const QByteArray &cell : view.header)
        page += "<th>" + html(cell) + "</th>";
    page += "</tr>\n";
    for (const QList<QByteArray> &row : view.rows) {
        page += "<tr>";
        for (int i = 0; i < row.size(); ++i)
            page += (rightAligned(i) ? "<td class=\"n\">" : "<td>") + html(row[i]) + "</td>";
        page += "</tr>\n";
    }
    page += "</table>\n<p>" + html(view.totals) + "</p>\n";
    for (const FleetSection &section : view.sections) {
        page += "<h2>" + html(section.heading) + "</h2>\n";
        // A section such as that of an unusable report is a heading alone and gets no empty list.
        if (section.lines.isEmpty())
            continue;
        page += "<ul>\n";
        for (const QByteArray &fileLine : section.lines)
            page += "<li>" + html(fileLine) + "</li>\n";
        page += "</ul>\n";
    }
    return page + "</body></html>\n";
}
