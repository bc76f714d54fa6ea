#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for a bounded time,
# all at once. Exits non-zero when a target crashes, leaks or breaks an invariant;
# the input that did it is kept under <build>/artifacts/<target>/. Once the fault is
# understood, the input goes to fuzz/regressions/<target>/, which the ordinary test
# suite replays (tests/stress/tst_fuzzcorpus.cpp).
#
# FUZZ_SECONDS   time per target (default 60)
# FUZZ_TARGETS   targets to run (default: listloader htmlreport xmlreport signature)
# FUZZ_FORKS     worker processes per target (default 1)
# KAVU_FUZZ_BUILD  build directory (default build-fuzz)
# KAVU_JOBS      build jobs (default: one per processor)
#
# Needs Debian's clang and libclang-rt-14-dev (libFuzzer and the sanitizer runtimes).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
targets=(${FUZZ_TARGETS:-listloader htmlreport xmlreport signature})
forks=${FUZZ_FORKS:-1}
build=${KAVU_FUZZ_BUILD:-build-fuzz}
source scripts/jobs.sh
jobs=$(kavu_jobs)

command -v clang++ >/dev/null || { echo "clang++ not found: apt-get install clang libclang-rt-14-dev" >&2; exit 1; }
cmake -S fuzz -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$jobs" >"$build/fuzz-build.log" 2>&1 || { tail -40 "$build/fuzz-build.log"; exit 1; }

dictionary() {
    case $1 in
    listloader) echo fuzz/listloader.dict ;;
    signature) ;; # binary ASN.1: the seeds teach it
    *) echo fuzz/report.dict ;;
    esac
}

# The signature target's seeds are made with its keys at build time.
seeds() {
    case $1 in
    signature) echo "$build/signing/seeds" ;;
    *) echo "fuzz/corpus/$1" ;;
    esac
}

declare -A pids
for target in "${targets[@]}"; do
    # The seeds stay as they are; what the run learns goes into the build directory.
    mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
    options=(-max_total_time="$seconds" -print_final_stats=1
        -artifact_prefix="$build/artifacts/$target/" -timeout=10 -rss_limit_mb=2048)
    dict=$(dictionary "$target")
    [[ -n $dict ]] && options+=(-dict="$dict")
    ((forks > 1)) && options+=(-fork="$forks" -ignore_crashes=0)
    "$build/fuzz_$target" "${options[@]}" "$build/corpus/$target" "$(seeds "$target")" \
        >"$build/$target.log" 2>&1 &
    pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
    status=0
    wait "${pids[$target]}" || status=$?
    # One process prints its final stats; fork mode only its progress lines "#N: ...".
    runs=$(awk '/stat::number_of_executed_units:/ {s += $2; n++}
        /^#[0-9]+: / {sub(/^#/, "", $1); sub(/:$/, "", $1); last = $1}
        END {print n ? s : last + 0}' "$build/$target.log")
    if ((status != 0)); then
        failed=1
        echo "fuzz_$target: FAILED (exit $status) after $runs inputs; log: $build/$target.log"
        grep -a -E 'invariant broken|ERROR: |SUMMARY: |Test unit written' "$build/$target.log" | head -20 || true
        echo "  replay: $build/fuzz_$target <input>; keep it as fuzz/regressions/$target/<name>"
    else
        echo "fuzz_$target: $runs inputs in ${seconds}s, no failure"
    fi
done
exit $failed
