#!/usr/bin/env bash
# Lists the skipped test functions and their reasons from CTest's logs: the
# "SKIP   : test::function() reason" lines that QtTest prints (the script tests
# print theirs alike), each once, with the runs that skipped it and those whose
# log has it passed ("PASS   : test::function()"), e.g. a function that cannot
# run under a sanitizer and passed in the plain suite.
#
#   scripts/skipped-tests.sh [--allowed FILE] RUN=LOG...
#       e.g. plain=build/Testing/Temporary/LastTest.log
#
# A LOG that does not exist (its run did not get as far as testing) is named.
# With --allowed, a skip whose reason matches none of the extended regular
# expressions in FILE (one per line; # starts a comment) is named again at the
# end and the script fails: ./test passes it when run by root, who can have
# everything a test needs but what the kernel or the machine lacks.
set -euo pipefail
allowed=
if [[ "${1:-}" == "--allowed" ]]; then
    allowed=$2
    shift 2
fi
list=$(for run_log in "$@"; do
    run=${run_log%%=*}
    log=${run_log#*=}
    if [[ ! -f "$log" ]]; then
        printf 'MISSING\t%s\t%s\n' "$run" "$log"
        continue
    fi
    # CR: QtTest's lines reach the log as the test wrote them.
    { grep -a -E '^(SKIP|PASS) +: ' "$log" || true; } | tr -d '\r' | sed -E 's/^(SKIP|PASS) +: /\1\t/' \
        | while IFS= read -r line; do printf '%s\t%s\t%s\n' "${line%%$'\t'*}" "$run" "${line#*$'\t'}"; done
done | awk -F'\t' '
    $1 == "MISSING" { missing = missing sprintf("  (no log of the %s run: %s)\n", $2, $3); next }
    $1 == "PASS" && ($3 in passed) { passed[$3] = passed[$3] ", " $2; next }
    $1 == "PASS" { passed[$3] = $2; next }
    !($3 in runs) { order[++count] = $3; runs[$3] = $2; next }
    index(", " runs[$3] ", ", ", " $2 ", ") == 0 { runs[$3] = runs[$3] ", " $2 }
    END {
        printf "Skipped test functions: %d\n", count
        for (i = 1; i <= count; ++i) {
            # A function skipped in some runs and passed in others says where it passed.
            where = ""
            if (match(order[i], /^[^ (]+\([^)]*\)/) && (substr(order[i], 1, RLENGTH) in passed))
                where = "; passed in " passed[substr(order[i], 1, RLENGTH)]
            printf "  %s  [%s%s]\n", order[i], runs[order[i]], where
        }
        printf "%s", missing
    }')
printf '%s\n' "$list"
[[ -n "$allowed" ]] || exit 0
patterns=$(grep -v -E '^[[:space:]]*(#|$)' "$allowed")
unexpected=$(printf '%s\n' "$list" | grep -E '^  ' | grep -v -E -e "$patterns" || true)
[[ -z "$unexpected" ]] && exit 0
printf '\nSkips that root should not meet (%s lists what the kernel or the machine may lack):\n%s\n' \
    "$allowed" "$unexpected"
exit 1
