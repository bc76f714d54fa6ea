#!/usr/bin/env bash
# The scale figures in one run: verification from a cold page cache against the
# bare read and the warm check (bench_coldcache), memory per entry and time of a
# ten-million-line list (bench_engine large-list, where the build has it), and the
# longest stalls of the window at 1,000,000 rows on a first and a second start
# and its header clicks against the bare sort (bench_table), and the window's verification against the headless one over
# as many small files (bench_gui). Prints figures; asserts nothing. Run from the source tree after
# a build:
#   scripts/bench-scale.sh [CORPUS_MIB [LIST_LINES [TABLE_ROWS]]]
# defaults 2048, 10000000, 1000000. The cold pass evicts only the benchmark's own
# files from the page cache (fsync, POSIX_FADV_DONTNEED); it writes no system
# setting.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
jobs=$(kavu_jobs)
mib=${1:-2048}
lines=${2:-10000000}
rows=${3:-1000000}
cmake --build build -j "$jobs" --target bench_coldcache bench_engine bench_table bench_gui >/dev/null
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT

echo "== cold page cache ($mib MiB)"
build/bench/coldcache/bench_coldcache "$corpus/files" "$mib"
rm -rf "$corpus/files"

echo "== list of $lines lines"
if build/bench/engine/bench_engine 2>&1 | grep -q large-list; then
    build/bench/engine/bench_engine large-list "$lines"
else
    build/bench/engine/bench_engine list "$lines" --no-reference
fi

echo "== window at $rows rows"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build/bench/gui/bench_table "$rows"

echo "== header clicks against the bare sort, up to $rows rows"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build/bench/gui/bench_table click $((rows / 5)) $((rows / 2)) "$rows"

echo "== window against headless verification, $rows small files"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build/bench/gui/bench_gui "$rows"
