#pragma once

// bench_engine signed-list [LINES] [DIR] [--jobs=N]: lists the files under DIR
// (default /usr) with generate, pads the list with absent files to LINES
// entries (default 150,000) and signs it with a GOST R 34.10-2012 key. Prints
// the time of the signature's verification over the list's bytes in this
// process, and the time of a whole check of the list by the command line
// with and without the signature (--trust), and their ratios.
int benchSignedList(int argc, char **argv);
