#include "cli/fleet/fleetsummary.h"

#include "cli/cliexit.h"
#include "reports/markupescape.h"

#include <QMap>

#include <algorithm>

// The fleet page: what a person takes in at a glance. The hosts come worst
// first, each row coloured by its verdict; a host with several reports gets
// one row, its latest run's, and the trend of its last runs (when its verdict
// last changed); from gridThreshold hosts on, a grid of small coloured cells
// above the table shows the whole fleet in one screen.

namespace
{

constexpr int gridThreshold = 40;
constexpr int trendRuns = 6;

// The view's texts are already escaped as the terminal shows them (valid
// UTF-8, no control characters, backslashes doubled): the page only needs its
// markup escaped, or its backslashes would be doubled twice.
QByteArray html(const QByteArray &text)
{
    return QByteArray::fromStdString(htmlMarkupEscaped(text.constData(), size_t(text.size())));
}

// Worse verdicts rank higher: 3 (and an interrupted run) > 5 > 4 > 1 > 2 > 0.
int rank(int status)
{
    switch (status) {
    case ExitIntact:
        return 0;
    case ExitReaderGone:
        return 1;
    case ExitIncomplete:
        return 2;
    case ExitModified:
        return 3;
    case ExitNothingChecked:
        return 4;
    case ExitMalformed:
        return 5;
    default:
        return 6;
    }
}

// The colour class of a verdict.
QByteArray statusClass(int status)
{
    const bool known = status >= ExitIntact && status <= ExitMalformed;
    return "s" + QByteArray::number(known ? status : ExitFailure);
}

const char style[]
    = "body{font-family:sans-serif;margin:1em}"
      "table{border-collapse:collapse}th,td{border:1px solid #888;padding:2px 8px;white-space:nowrap}"
      "td.n{text-align:right}li{font-family:monospace}"
      ".s0{background:#d3ecd3}.s1{background:#f5b7b1}.s2{background:#fce4a8}"
      ".s3{background:#d7bde2}.s4{background:#dcdcdc}.s5{background:#f9d0a0}"
      "#grid{display:flex;flex-wrap:wrap;gap:4px;margin-bottom:1em}"
      "#grid a{display:block;box-sizing:border-box;width:9em;height:3em;padding:2px 4px;overflow:hidden;"
      "border:1px solid #888;color:#000;text-decoration:none;font-size:80%;white-space:nowrap;"
      "text-overflow:ellipsis}"
      "#grid a span{display:block;overflow:hidden;text-overflow:ellipsis}"
      "td.trend span.run{display:inline-block;width:1em;height:1em;margin-right:2px;border:1px solid #888;"
      "vertical-align:middle}"
      "td.trend span.run.this{border:2px solid #000}td.trend span.changed{margin-left:4px}";

struct PageRow {
    size_t row; // the view's row shown
    std::vector<size_t> runs; // the host's rows, oldest first, this one last
};

// One row per host (its latest run), the unusable reports and the reports
// without a host name one each, worst first, in host order among equals.
std::vector<PageRow> pageRows(const FleetView &view)
{
    std::vector<PageRow> rows;
    QMap<QByteArray, size_t> byHost; // host -> index in rows
    for (size_t i = 0; i < view.meta.size(); ++i) {
        const FleetRowMeta &meta = view.meta[i];
        if (meta.unusable || meta.host.isEmpty()) {
            rows.push_back({ i, { i } });
            continue;
        }
        const auto known = byHost.find(meta.host);
        if (known == byHost.end()) {
            byHost.insert(meta.host, rows.size());
            rows.push_back({ i, { i } });
        } else {
            rows[*known].runs.push_back(i);
        }
    }
    for (PageRow &row : rows) {
        std::stable_sort(row.runs.begin(), row.runs.end(),
            [&](size_t a, size_t b) { return view.meta[a].started < view.meta[b].started; });
        row.row = row.runs.back();
    }
    std::stable_sort(rows.begin(), rows.end(), [&](const PageRow &a, const PageRow &b) {
        return rank(view.meta[a.row].status) > rank(view.meta[b.row].status);
    });
    return rows;
}

QByteArray timeOf(const FleetView &view, size_t row)
{
    return view.rows[int(row)].value(1);
}

// The marks of the host's last runs, oldest first, and when its verdict last
// changed.
QByteArray trendCell(const FleetView &view, const PageRow &row)
{
    QByteArray cell = "<td class=\"trend\">";
    const size_t first = row.runs.size() > size_t(trendRuns) ? row.runs.size() - size_t(trendRuns) : 0;
    for (size_t i = first; i < row.runs.size(); ++i) {
        const size_t run = row.runs[i];
        const QByteArray title = timeOf(view, run) + ": " + view.rows[int(run)].last();
        cell += "<span class=\"run " + statusClass(view.meta[run].status) + (run == row.row ? " this" : "")
            + "\" title=\"" + html(title) + "\"></span>";
    }
    if (row.runs.size() > 1) {
        const int now = view.meta[row.row].status;
        size_t since = row.runs.size() - 1;
        while (since > 0 && view.meta[row.runs[since - 1]].status == now)
            --since;
        cell += "<span class=\"changed\">"
            + (since == 0 ? "the same in " + QByteArray::number(qulonglong(row.runs.size())) + " runs"
                          : "changed " + html(timeOf(view, row.runs[since])))
            + "</span>";
    }
    return cell + "</td>";
}

QByteArray grid(const FleetView &view, const std::vector<PageRow> &rows)
{
    QByteArray page = "<div id=\"grid\">\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const QList<QByteArray> &cells = view.rows[int(rows[i].row)];
        page += "<a class=\"" + statusClass(view.meta[rows[i].row].status) + "\" href=\"#row"
            + QByteArray::number(qulonglong(i)) + "\" title=\"" + html(cells.first() + ": " + cells.last())
            + "\"><span>" + html(cells.first()) + "</span><span>" + html(cells.last()) + "</span></a>\n";
    }
    return page + "</div>\n";
}

} // namespace

QByteArray fleetHtml(const FleetView &view)
{
    const std::vector<PageRow> rows = pageRows(view);
    const bool withTrend
        = std::any_of(rows.begin(), rows.end(), [](const PageRow &row) { return row.runs.size() > 1; });
    QByteArray page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                      "<title>Integrity of the fleet</title>\n<style>"
        + QByteArray(style) + "</style>\n</head><body>\n<h1>Integrity of the fleet</h1>\n";
    page += "<p id=\"totals\">" + html(view.totals) + "</p>\n";
    if (rows.size() >= size_t(gridThreshold))
        page += grid(view, rows);
    page += "<table id=\"fleet\">\n<tr>";
    for (const QByteArray &cell : view.header)
        page += "<th>" + html(cell) + "</th>";
    if (withTrend)
        page += "<th>runs</th>";
    page += "</tr>\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const FleetRowMeta &meta = view.meta[rows[i].row];
        QList<QByteArray> cells = view.rows[int(rows[i].row)];
        // A host's row stands for all its reports: it is named by the host alone.
        if (rows[i].runs.size() > 1)
            cells.first() = meta.host;
        page += "<tr id=\"row" + QByteArray::number(qulonglong(i)) + "\" class=\"" + statusClass(meta.status)
            + "\">";
        for (int c = 0; c < cells.size(); ++c)
            page += (rightAlignedColumn(c, cells.size()) ? "<td class=\"n\">" : "<td>") + html(cells[c])
                + "</td>";
        if (withTrend)
            page += trendCell(view, rows[i]);
        page += "</tr>\n";
    }
    page += "</table>\n";
    for (const FleetSection &section : view.sections) {
        page += "<h2>" + html(section.heading) + "</h2>\n";
        if (section.lines.isEmpty())
            continue;
        page += "<ul>\n";
        for (const QByteArray &fileLine : section.lines)
            page += "<li>" + html(fileLine) + "</li>\n";
        page += "</ul>\n";
    }
    return page + "</body></html>\n";
}
