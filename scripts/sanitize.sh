#!/usr/bin/env bash
# Builds the program with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# the whole test suite there; then builds it with ThreadSanitizer and runs the
# tests whose code runs on several threads: the engine, the steps, the report
# step, the window and its table model, and the stress tests (which scale
# themselves down under the sanitizer). Exits non-zero on any build failure,
# test failure or sanitizer report.
#
# Build directories: $KAVU_ASAN_BUILD (default build-asan) and $KAVU_TSAN_BUILD
# (default build-tsan); parallelism: $JOBS, else $KAVU_JOBS (default: all
# processors).
#
#   scripts/sanitize.sh [address|thread]   one of the two runs; both by default
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-address,thread}
root=$PWD
source scripts/jobs.sh
jobs=$(kavu_jobs JOBS KAVU_JOBS)
asan_dir=${KAVU_ASAN_BUILD:-build-asan}
tsan_dir=${KAVU_TSAN_BUILD:-build-tsan}
export QT_QPA_PLATFORM=offscreen

configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)

started=$SECONDS
section() { printf '\n== %s (%ds)\n' "$1" $((SECONDS - started)); }

failed=()
if [[ ",$runs," == *,address,* ]]; then
section "AddressSanitizer + UndefinedBehaviorSanitizer: build ($asan_dir)"
cmake -S . -B "$asan_dir" "${configure[@]}" -DKAVU_SANITIZE=address,undefined >/dev/null
cmake --build "$asan_dir" -j "$jobs" >"$asan_dir/sanitize-build.log" 2>&1 \
    || { tail -50 "$asan_dir/sanitize-build.log"; exit 1; }

section "AddressSanitizer + UndefinedBehaviorSanitizer: whole test suite"
# tests/CMakeLists.txt hands each test its LSAN_OPTIONS (Qt's plugin leak) and ASAN_OPTIONS.
# A failing suite does not stop the script: the ThreadSanitizer run still reports.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$asan_dir" --output-on-failure -j "$jobs" || failed+=("AddressSanitizer + UndefinedBehaviorSanitizer")
unset UBSAN_OPTIONS
fi

if [[ ",$runs," == *,thread,* ]]; then
section "ThreadSanitizer: build ($tsan_dir)"
cmake -S . -B "$tsan_dir" "${configure[@]}" -DKAVU_SANITIZE=thread >/dev/null
# Only these areas: their test executables and what they link (the command line's
# and the hash library's tests run under AddressSanitizer only).
mapfile -t tsan_tests < <(for area in engine steps reports app view stress; do
    for source in tests/"$area"/tst_*.cpp; do
        [[ -e "$source" ]] && basename "$source" .cpp
    done
done)
cmake --build "$tsan_dir" -j "$jobs" --target "${tsan_tests[@]}" >"$tsan_dir/sanitize-build.log" 2>&1 \
    || { tail -50 "$tsan_dir/sanitize-build.log"; exit 1; }

# Qt is not instrumented: the memory its C library calls touch is ignored (see
# tests/sanitizers/tsan.supp); a report ends the test at once (exit code 66).
export TSAN_OPTIONS="suppressions=$root/tests/sanitizers/tsan.supp:ignore_noninstrumented_modules=1:halt_on_error=1:second_deadlock_stack=1"

section "ThreadSanitizer: the settings still report a race in a QThread body"
read -r -a qt_flags <<<"$(pkg-config --cflags --libs Qt5Core)"
c++ -std=c++17 -g -O1 -fPIC -fsanitize=thread tests/sanitizers/tsancanary.cpp "${qt_flags[@]}" \
    -o "$tsan_dir/tsancanary"
if "$tsan_dir/tsancanary" >"$tsan_dir/tsancanary.log" 2>&1 \
    || ! grep -q 'WARNING: ThreadSanitizer: data race' "$tsan_dir/tsancanary.log"; then
    echo "a deliberate race went unreported: the ThreadSanitizer settings hide races" >&2
    cat "$tsan_dir/tsancanary.log" >&2
    exit 1
fi

section "ThreadSanitizer: ${tsan_tests[*]}"
pattern="^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
ctest --test-dir "$tsan_dir" --output-on-failure -j "$jobs" -R "$pattern" || failed+=("ThreadSanitizer")
fi

if ((${#failed[@]})); then
    section "FAILED: $(IFS=,; echo "${failed[*]}")"
    exit 1
fi
section "All sanitizer runs passed"
