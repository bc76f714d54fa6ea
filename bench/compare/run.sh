#!/usr/bin/env bash
# Times `kavu-integrity-cli check` against the tools users have today for the
# same job: `gost12sum -c` (Debian's gostsum), `rhash --gost12-256 -c`, and
# `xargs -P<cores>` over `gost12sum -c` on slices of the list, the parallel form
# a user would improvise. Two lists: a deterministic corpus of about 2 GB (many
# small files, some medium and large ones, with planted modified and missing
# files) and real system files under /usr (only read; the planted entries are
# wrong checksums and absent paths in the list). Every tool runs ROUNDS times on
# warm page cache; the script checks that all of them find the same outcome for
# every file and prints the times and our ratio to each peer.
#
# Environment:
#   KAVU_BENCH_DIR     work directory, corpus included (default /tmp/kavu-bench)
#   KAVU_BENCH_ROUNDS  rounds per tool and list (default 3)
#   KAVU_CLI           the program to time (default: built into build-bench/)
#   KAVU_BENCH_JOBS    workers for our check and for xargs (default: nproc)
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
here="$repo/bench/compare"
work=${KAVU_BENCH_DIR:-/tmp/kavu-bench}
rounds=${KAVU_BENCH_ROUNDS:-3}
cores=${KAVU_BENCH_JOBS:-$(nproc)}
cli=${KAVU_CLI:-}

case "$work" in
"$repo" | "$repo"/*)
    echo "run.sh: KAVU_BENCH_DIR must lie outside the repository" >&2
    exit 2
    ;;
esac

# --- the peers, installed for the benchmark only -----------------------------
need=()
command -v gost12sum >/dev/null || need+=(gostsum)
command -v rhash >/dev/null || need+=(rhash)
if ((${#need[@]})); then
    if [[ $(id -u) -ne 0 ]]; then
        echo "run.sh: install the peers first: sudo apt-get install -y ${need[*]}" >&2
        exit 2
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null 2>&1 ||
        { apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null; }
fi

if [[ -z "$cli" ]]; then
    cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$repo/build-bench" -j "$cores" --target kavu-integrity-cli >/dev/null
    cli="$repo/build-bench/cli/kavu-integrity-cli"
fi

corpus="$work/corpus"
lists="$work/lists"
out="$work/out"
mkdir -p "$work" "$lists" "$out"

echo "== corpus in $corpus"
python3 "$here/make_corpus.py" "$corpus"

# --- planted changes, always undone ------------------------------------------
planted="$work/planted"
modified=(small/d007/f00007.bin small/d099/f03099.bin medium/m017.bin large/l04.bin)
missing=(small/d010/f00010.bin small/d042/f09042.bin medium/m100.bin)

restore() {
    [[ -d "$planted" ]] || return 0
    local rel
    for rel in "${modified[@]}" "${missing[@]}"; do
        [[ -e "$planted/$rel" ]] && mv -f "$planted/$rel" "$corpus/$rel"
    done
    rm -rf "$planted"
}
trap restore EXIT
trap 'exit 130' INT TERM
restore # left over from an interrupted run

# --- the lists: one made by generate, the other over /usr ----------------------
t0=$(date +%s%N)
"$cli" generate -j "$cores" -o "$lists/corpus.txt" "$corpus/small" "$corpus/medium" "$corpus/large"
t1=$(date +%s%N)
echo "generate: $(wc -l <"$lists/corpus.txt") files in $(((t1 - t0) / 1000000)) ms"

usr_dirs=(/usr/bin /usr/sbin /usr/include /usr/lib/x86_64-linux-gnu)
# generate leaves out what it cannot read (exit status 2); rhash takes a
# backslash in a name for a separator, so such names stay out of the list.
"$cli" generate -j "$cores" -o "$lists/usr-all.txt" "${usr_dirs[@]}" 2>"$out/usr-generate.err" || [[ $? -eq 2 ]]
grep -v '\\' "$lists/usr-all.txt" >"$lists/usr.txt" || true
# Planted in the list only: wrong sums for three regular files (not links: the
# loader also accepts the sums of a listed link's target), and absent paths.
usr_modified=()
while IFS= read -r path; do
    usr_modified+=("$path")
done < <(cut -c66- "$lists/usr.txt" | while IFS= read -r p; do [[ -L "$p" ]] || echo "$p"; done |
    awk 'NR % 997 == 1' | head -3)
for path in "${usr_modified[@]}"; do
    awk -v p="$path" '{ if (substr($0, 66) == p) print "0000000000000000000000000000000000000000000000000000000000000000 " p; else print }' \
        "$lists/usr.txt" >"$lists/usr.tmp" && mv "$lists/usr.tmp" "$lists/usr.txt"
done
usr_missing=(/usr/bin/kavu-bench-absent-1 /usr/include/kavu-bench-absent-2.h /usr/lib/x86_64-linux-gnu/kavu-bench-absent-3.so)
for path in "${usr_missing[@]}"; do
    [[ -e "$path" ]] && { echo "run.sh: $path exists" >&2; exit 2; }
    echo "1111111111111111111111111111111111111111111111111111111111111111 $path" >>"$lists/usr.txt"
done
LC_ALL=C sort -k2 -o "$lists/usr.txt" "$lists/usr.txt"

mkdir -p "$planted"
for rel in "${modified[@]}"; do
    mkdir -p "$(dirname "$planted/$rel")"
    cp -p "$corpus/$rel" "$planted/$rel"
    # One byte changed in the middle of the file; size and times as they were.
    size=$(stat -c %s "$corpus/$rel")
    printf '\x5a' | dd of="$corpus/$rel" bs=1 seek=$((size / 2)) conv=notrunc status=none
    touch -r "$planted/$rel" "$corpus/$rel"
done
for rel in "${missing[@]}"; do
    mkdir -p "$(dirname "$planted/$rel")"
    mv "$corpus/$rel" "$planted/$rel"
done

# --- the tools ------------------------------------------------------------------
# Each writes its raw output; an outcome file lists "STATE<TAB>PATH" for every
# file not intact, STATE one of modified, missing, error.

run_ours() { # list-dir output
    "$cli" check -j "$cores" --no-filters --media "$1" >"$2" 2>&1 || true
}
outcome_ours() { # a line per file not intact, then the summary
    awk '/^listed [0-9]+, dropped [0-9]+, checked [0-9]+: / { next }
        sub(/: MODIFIED$/, "") { print "modified\t" $0; next }
        sub(/: NOT FOUND$/, "") { print "missing\t" $0; next }
        sub(/: ERROR \(.*\)$/, "") { print "error\t" $0; next }
        { print "unexpected\t" $0 }' "$1"
}

run_gost12sum() { gost12sum -c "$1/gostsums.txt" >"$2" 2>&1 || true; }
outcome_gost12sum() {
    awk '/^gost12sum: WARNING / { next }
        sub(/: GOST hash sum check failed$/, "") { print "modified\t" $0; next }
        sub(/: No such file or directory$/, "") { print "missing\t" $0; next }
        match($0, /: [^:]*$/) { print "error\t" substr($0, 1, RSTART - 1); next }
        { print "unexpected\t" $0 }' "$1"
}

run_rhash() { rhash --gost12-256 --skip-ok -c "$1/gostsums.txt" >"$2" 2>&1 || true; }
outcome_rhash() { # "PATH<blanks>ERR", "PATH<blanks>No such file or directory"; frame lines
    awk '/^--\( Verifying / || /^-+$/ || /^Errors Occurred: / || /^Everything OK/ || /^$/ { next }
        { line = $0; sub(/ +$/, "", line) }
        sub(/ +ERR$/, "", line) { print "modified\t" line; next }
        sub(/ +No such file or directory$/, "", line) { print "missing\t" line; next }
        { print "error\t" line }' "$1"
}

run_xargs() { # the list cut into 4 slices per core, round robin, one gost12sum -c each
    local slices="$out/slices"
    rm -rf "$slices" && mkdir -p "$slices"
    split -n "r/$((cores * 4))" -d -a 3 "$1/gostsums.txt" "$slices/part."
    printf '%s\n' "$slices"/part.* | xargs -d '\n' -P "$cores" -n 1 gost12sum -c >"$2" 2>&1 || true
}
outcome_xargs() { outcome_gost12sum "$1"; }

tools=(ours gost12sum rhash xargs)
declare -A label=([ours]="kavu-integrity-cli check -j$cores" [gost12sum]="gost12sum -c"
    [rhash]="rhash --gost12-256 -c" [xargs]="xargs -P$cores gost12sum -c")

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

status=0
bench_list() { # name list-file expected-outcome-file
    local name=$1 list=$2 expected=$3 media="$work/media-$1"
    mkdir -p "$media"
    cp "$list" "$media/gostsums.txt"
    local files
    files=$(wc -l <"$list")
    echo
    local bytes
    bytes=$(cut -c66- "$list" | tr '\n' '\0' | { xargs -0 stat -L -c %s 2>/dev/null || true; } | awk '{ s += $1 } END { printf "%.0f\n", s }')
    echo "== $name: $files files, $((bytes / 1048576)) MiB listed"
    # Warm the page cache with every listed file.
    cut -c66- "$list" | tr '\n' '\0' | xargs -0 -P "$cores" -n 256 cat >/dev/null 2>&1 || true

    declare -A times
    local round tool start end
    for ((round = 1; round <= rounds; round++)); do
        # Each round starts with another tool: no tool always runs first after the warm-up.
        local order=("${tools[@]:$(((round - 1) % 4))}" "${tools[@]:0:$(((round - 1) % 4))}")
        for tool in "${order[@]}"; do
            start=$(date +%s%N)
            "run_$tool" "$media" "$out/$name-$tool-$round.out"
            end=$(date +%s%N)
            times[$tool]+="$(((end - start) / 1000000)) "
            "outcome_$tool" "$out/$name-$tool-$round.out" | LC_ALL=C sort >"$out/$name-$tool-$round.outcome"
            if ! cmp -s "$out/$name-$tool-$round.outcome" "$expected"; then
                echo "OUTCOMES DIFFER: ${label[$tool]}, round $round (< expected, > $tool):"
                diff "$expected" "$out/$name-$tool-$round.outcome" | head -20
                status=1
            fi
        done
    done

    local ours_median
    ours_median=$(tr ' ' '\n' <<<"${times[ours]}" | grep . | median)
    printf '%-34s %10s %10s %8s   %s\n' "tool" "median ms" "min ms" "ratio" "each round, ms"
    for tool in "${tools[@]}"; do
        local med min
        med=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | median)
        min=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | sort -n | head -1)
        printf '%-34s %10s %10s %7.1fx   %s\n' "${label[$tool]}" "$med" "$min" \
            "$(awk -v a="$med" -v b="$ours_median" 'BEGIN { print a / b }')" "${times[$tool]}"
    done
    echo "(ratio: the tool's median time over ours)"
    echo "outcomes: $(grep -c . "$expected" || true) files not intact ($(cut -f1 "$expected" | sort | uniq -c | xargs)), the rest intact; $(if ((status)); then echo "SOME TOOL DISAGREES"; else echo "all four tools agree on every file"; fi)"
    local ratio_plain ratio_xargs
    ratio_plain=$(tr ' ' '\n' <<<"${times[gost12sum]}" | grep . | median)
    ratio_xargs=$(tr ' ' '\n' <<<"${times[xargs]}" | grep . | median)
    awk -v p="$ratio_plain" -v x="$ratio_xargs" -v o="$ours_median" 'BEGIN {
        printf "goal >= 10x gost12sum -c: %.1fx %s; goal >= 3x xargs form: %.1fx %s\n",
            p / o, (p / o >= 10 ? "met" : "NOT met"), x / o, (x / o >= 3 ? "met" : "NOT met") }'
}

{
    for rel in "${modified[@]}"; do printf 'modified\t%s\n' "$corpus/$rel"; done
    for rel in "${missing[@]}"; do printf 'missing\t%s\n' "$corpus/$rel"; done
} | LC_ALL=C sort >"$out/corpus.expected"
{
    for path in "${usr_modified[@]}"; do printf 'modified\t%s\n' "$path"; done
    for path in "${usr_missing[@]}"; do printf 'missing\t%s\n' "$path"; done
} | LC_ALL=C sort >"$out/usr.expected"

echo
echo "machine: $(nproc) processors, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "peers: $(dpkg-query -W -f='gostsum ${Version}, ' gostsum)$(dpkg-query -W -f='rhash ${Version}' rhash)"
bench_list corpus "$lists/corpus.txt" "$out/corpus.expected"
bench_list usr "$lists/usr.txt" "$out/usr.expected"
exit $status
