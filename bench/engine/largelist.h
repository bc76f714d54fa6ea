#pragma once

// bench_engine large-list [LINES] [--no-filters] [--child-runs=N] [--cli=PATH]:
// writes a list of LINES (default 10,000,000) absent files, runs the loader,
// the filters, the totals and the verification in this process and prints the
// time and the peak memory per entry of each phase, then runs the command line
// on the same list as a child and prints its time and peak.
int benchLargeList(int argc, char **argv);
