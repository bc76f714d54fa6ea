#pragma once

// bench_engine large-list [LINES] [--no-filters] [--child-runs=N] [--cli=PATH]
//                         [--reference-cli=PATH]:
// writes a list of LINES (default 10,000,000) absent files, runs the command
// line on it N times as a child (and another build of it in turn, when given)
// and prints each run's time and peak memory per entry; then runs the loader,
// the filters, the totals and the verification in this process and prints the
// time and the peak memory per entry of each phase.
int benchLargeList(int argc, char **argv);
