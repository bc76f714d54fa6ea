#pragma once

#include "cli/fleet/fleetreport.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <vector>

// The fleet view of many hosts' reports: one table row per report and, for
// every host with something to tell, its problem lines. Printed as text by
// summarize and written as a page with --html; both show the same texts.

struct FleetReport {
    QByteArray source; // the report's file, as given or as found in a directory
    QByteArray unusable; // why the report could not be read, or empty
    HostReport report; // when it could
    QByteArray digest; // of the report's bytes, to find copies
};

struct FleetSection {
    QByteArray heading; // "LABEL: STATUS[: failure]"
    QList<QByteArray> lines; // "NAME: MODIFIED", as check prints them
};

// Reports that are one run (samerun.h).
struct SameRun {
    QByteArray title; // "same run in N reports (run identifier 'ID')"
    QList<QByteArray> sources; // the reports' files, escaped
};

// What the page needs to know of a row beyond its texts.
struct FleetRowMeta {
    int status = 0; // the check's exit status; 3 for an unusable report
    bool unusable = false;
    QByteArray host; // escaped; empty for an unusable report or one without a host name
    QDateTime started; // invalid for an unusable report
};

struct FleetView {
    QList<QByteArray> header;
    QList<QList<QByteArray>> rows;
    std::vector<FleetRowMeta> meta; // one per row
    QByteArray totals; // "N reports: ..."
    std::vector<FleetSection> sections; // those of the same runs first
    std::vector<SameRun> sameRuns;
};

// The view of reports: readable reports sorted by host, then the unusable
// ones in the order given. Every text taken from a report is escaped for the
// terminal (terminalescape.h). A host name that several reports carry is
// followed by the report's file, so that each row names one report. Readable
// reports that are one run get a section that names them.
FleetView fleetView(const std::vector<FleetReport> &reports);

// The view as a table with aligned columns, a blank line, then the sections.
QByteArray fleetText(const FleetView &view);
// The view as an HTML page, every text escaped as the HTML report does
// (fleetpage.cpp): the hosts worst first, a row per host coloured by its
// verdict, with the trend of its runs when several of its reports are given,
// and from 40 hosts on a compact grid of them above the table.
QByteArray fleetHtml(const FleetView &view);

// Whether a column of the table holds numbers, aligned to the right.
bool rightAlignedColumn(int column, int columns);

// The worst exit status of the reports by the precedence of a single check's
// statuses (cli/cliexit.h): 6 (a list whose signature did not hold), 3 (a run
// that could not be made; also an interrupted run, one whose output reader went
// away and an unusable report), then 5, 4, 1, 2 and 0.
int fleetExitStatus(const std::vector<FleetReport> &reports);
// The worse of two exit statuses by that precedence.
int worseExitStatus(int a, int b);
