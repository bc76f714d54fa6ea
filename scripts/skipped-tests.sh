#!/usr/bin/env bash
# Lists the skipped test functions and their reasons from CTest's logs: the
# "SKIP   : test::function() reason" lines that QtTest prints (the script tests
# print theirs alike), each once, with the runs that skipped it.
#
#   scripts/skipped-tests.sh RUN=LOG...   e.g. plain=build/Testing/Temporary/LastTest.log
#
# A LOG that does not exist (its run did not get as far as testing) is named.
set -euo pipefail
for run_log in "$@"; do
    run=${run_log%%=*}
    log=${run_log#*=}
    if [[ ! -f "$log" ]]; then
        printf 'MISSING\t%s\t%s\n' "$run" "$log"
        continue
    fi
    # CR: QtTest's lines reach the log as the test wrote them.
    { grep -a -E '^SKIP +: ' "$log" || true; } | tr -d '\r' | sed -E 's/^SKIP +: //' \
        | while IFS= read -r line; do printf 'SKIP\t%s\t%s\n' "$run" "$line"; done
done | awk -F'\t' '
    $1 == "MISSING" { missing = missing sprintf("  (no log of the %s run: %s)\n", $2, $3); next }
    !($3 in runs) { order[++count] = $3; runs[$3] = $2; next }
    index(", " runs[$3] ", ", ", " $2 ", ") == 0 { runs[$3] = runs[$3] ", " $2 }
    END {
        printf "Skipped test functions: %d\n", count
        for (i = 1; i <= count; ++i)
            printf "  %s  [%s]\n", order[i], runs[order[i]]
        printf "%s", missing
    }'
