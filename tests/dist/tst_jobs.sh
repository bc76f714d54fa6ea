#!/usr/bin/env bash
# KAVU_JOBS (and JOBS where a script takes it): scripts/jobs.sh's kavu_jobs
# prints the value or one per processor, and refuses anything but a whole
# number from 1 to its maximum in one line; every script that builds or runs
# tests stops at that line before it starts a tool. cmake, ctest, make,
# apt-get and ninja are guards earlier on PATH that record being reached and
# fail, so a script that let a value through builds or installs nothing.
#
#   tst_jobs.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
failures=0
fail() {
    echo "FAIL!  : tst_jobs $*"
    failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/guards"
for tool in cmake ctest make apt-get ninja; do
    printf '#!/bin/sh\necho "%s reached" >>"%s/reached"\nexit 1\n' "$tool" "$work" >"$work/guards/$tool"
    chmod +x "$work/guards/$tool"
done

# kavu_jobs itself: VARIABLE=VALUE... | names given (- for none) | output | status
source "$source_dir/scripts/jobs.sh"
max=$kavu_max_jobs
while IFS='|' read -r assignments names expected status; do
    assignments=${assignments//@MAX@/$max}
    output=$(env -u KAVU_JOBS -u JOBS $assignments bash -c \
        'source "$0"; kavu_jobs ${1:+$1}' "$source_dir/scripts/jobs.sh" "${names/#-/}" 2>&1)
    got=$?
    expected=${expected//@NPROC@/$(nproc)}
    expected=${expected//@MAX@/$max}
    [[ "$output" == "$expected" && $got == "$status" ]] \
        || fail "kavu_jobs with '$assignments' (names '$names'): status $got, '$output', not $status, '$expected'"
done <<'CASES'
KAVU_JOBS=3|-|3|0
KAVU_JOBS=1|-|1|0
KAVU_JOBS=@MAX@|-|@MAX@|0
KAVU_JOBS=|-|@NPROC@|0
X=1|-|@NPROC@|0
KAVU_JOBS=0|-|KAVU_JOBS must be a whole number from 1 to @MAX@, not '0'|1
KAVU_JOBS=abc|-|KAVU_JOBS must be a whole number from 1 to @MAX@, not 'abc'|1
KAVU_JOBS=-3|-|KAVU_JOBS must be a whole number from 1 to @MAX@, not '-3'|1
KAVU_JOBS=03|-|KAVU_JOBS must be a whole number from 1 to @MAX@, not '03'|1
KAVU_JOBS=1025|-|KAVU_JOBS must be a whole number from 1 to @MAX@, not '1025'|1
KAVU_JOBS=100000|-|KAVU_JOBS must be a whole number from 1 to @MAX@, not '100000'|1
KAVU_JOBS=99999999999999999999|-|KAVU_JOBS must be a whole number from 1 to @MAX@, not '99999999999999999999'|1
JOBS=2 KAVU_JOBS=5|JOBS KAVU_JOBS|2|0
KAVU_JOBS=5|JOBS KAVU_JOBS|5|0
JOBS=x KAVU_JOBS=5|JOBS KAVU_JOBS|JOBS must be a whole number from 1 to @MAX@, not 'x'|1
CASES

# Every user of jobs.sh: VARIABLE SCRIPT...
while read -r variable script; do
    for value in abc 0 1025 99999999999999999999; do
        rm -f "$work/reached"
        err=$(cd "$work" && env -u KAVU_JOBS -u JOBS PATH="$work/guards:$PATH" "$variable=$value" \
            "$source_dir/$script" 2>&1 >/dev/null)
        status=$?
        expected="$variable must be a whole number from 1 to $max, not '$value'"
        [[ $status != 0 && "$err" == "$expected" ]] \
            || fail "$variable=$value $script: status $status, standard error '$err', not '$expected'"
        [[ ! -e "$work/reached" ]] || fail "$variable=$value $script went on: $(tr '\n' ' ' <"$work/reached")"
    done
done <<'USERS'
KAVU_JOBS test
KAVU_JOBS run
KAVU_JOBS scripts/setup.sh
KAVU_JOBS scripts/sanitize.sh
JOBS scripts/sanitize.sh
KAVU_JOBS scripts/package.sh
JOBS scripts/package.sh
KAVU_JOBS scripts/fuzz.sh
KAVU_JOBS scripts/bench-scale.sh
KAVU_JOBS scripts/suite-as-user.sh
USERS
((failures == 0)) || exit 1
echo "PASS   : tst_jobs"
