#!/usr/bin/env bash
# What check --unlisted costs over the plain check of the same list, warm and
# cold. Prints figures and ratios; asserts nothing.
#
#   bench/unlisted/run.sh [TREE=/usr] [ROUNDS=3] [SMALL=150000] [PER_DIR=10]
#
# warm: TREE is listed by generate, then the plain check and the check with
#   --unlisted run ROUNDS times each, alternating, after one run of each that
#   fills the caches; best and median times and their ratio.
# cold (root only, else skipped with the reason): SMALL files made by
#   scripts/make-corpus.sh, PER_DIR to a directory (10: about as many
#   directories per file as /usr has), in an ext4 image of its own, on a loop device with
#   direct I/O, unmounted and mounted again before every run, so that neither
#   the files, their inodes nor the directories are cached; nothing of the
#   system's own is touched. Alternating as warm.
# Every check runs with --no-filters --status and one worker per processor
# (KAVU_JOBS=N to choose).
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=${1:-/usr}
rounds=${2:-3}
small=${3:-150000}
per_dir=${4:-10}
built=build/cli/kavu-integrity-cli
[[ -x $built ]] || { echo "build the program first: cmake --build build --target kavu-integrity-cli" >&2; exit 1; }
jobs=(${KAVU_JOBS:+--jobs=$KAVU_JOBS})
work=$(mktemp -d)
# A copy, so that a build meanwhile cannot change what is timed.
cli=$work/kavu-integrity-cli
cp "$built" "$cli"
image_mount=""
loop=""
cleanup() {
    [[ -n $image_mount ]] && mountpoint -q "$image_mount" && umount "$image_mount"
    [[ -n $loop ]] && losetup -d "$loop"
    rm -rf "$work"
}
trap cleanup EXIT

# Seconds of one check.
timed() {
    local start end
    start=$(date +%s.%N)
    local status=0
    "$cli" check --no-filters --status "${jobs[@]}" "$@" || status=$?
    end=$(date +%s.%N)
    # 1 and 2 are outcomes of files; anything else means the check did not run.
    if ((status > 2)); then
        echo "check $* ended with status $status" >&2
        exit 1
    fi
    echo "$end - $start" | bc -l
}

# ROUNDS runs of both forms, alternating; $1 is run before each (a remount or
# nothing). Prints best and median of each and the ratios.
compare() {
    local before=$1 list=$2 label=$3 plain=() unlisted=() i
    # Which runs first alternates: a cache below this machine's (the disk's,
    # a host's) would favour the second run of a pair.
    for ((i = 0; i < rounds; ++i)); do
        if ((i % 2 == 0)); then
            $before; plain+=("$(timed "$list")")
            $before; unlisted+=("$(timed --unlisted "$list")")
        else
            $before; unlisted+=("$(timed --unlisted "$list")")
            $before; plain+=("$(timed "$list")")
        fi
    done
    python3 - "$label" "${plain[*]}" "${unlisted[*]}" <<'PY'
import statistics, sys
label, plain, unlisted = sys.argv[1], [float(x) for x in sys.argv[2].split()], [float(x) for x in sys.argv[3].split()]
print('%s: plain check best %.3f s median %.3f s; with --unlisted best %.3f s median %.3f s' % (
    label, min(plain), statistics.median(plain), min(unlisted), statistics.median(unlisted)))
print('%s: --unlisted / plain: best %.3f, median %.3f (goal: at most 1.050)' % (
    label, min(unlisted) / min(plain), statistics.median(unlisted) / statistics.median(plain)))
PY
}

nothing() { :; }

"$cli" generate "$tree" >"$work/list.txt" 2>"$work/generate.err" || true
files=$(wc -l <"$work/list.txt")
dirs=$(sed 's|/[^/]*$||' "$work/list.txt" | cut -d' ' -f2- | sort -u | wc -l)
echo "warm: $files files listed under $tree in $dirs directories, $(nproc) processors"
timed "$work/list.txt" >/dev/null
timed --unlisted "$work/list.txt" >/dev/null
compare nothing "$work/list.txt" warm

if [[ $(id -u) -ne 0 ]]; then
    echo "cold: skipped (needs root for the image's loop device and mount)"
    exit 0
fi
image_mount=$work/mnt
mkdir "$image_mount"
truncate -s $((small / 40 + small / per_dir / 64 + 512))M "$work/image"
mkfs.ext4 -q -F "$work/image"
loop=$(losetup --direct-io=on -f --show "$work/image")
mount "$loop" "$image_mount"
scripts/make-corpus.sh "$image_mount/corpus" "$small" 0 16 "$per_dir" >/dev/null
"$cli" generate "$image_mount/corpus" >"$work/cold.txt" 2>/dev/null
# A few files the list does not know, as a check would find them.
for i in 1 2 3; do echo "added $i" >"$image_mount/corpus/small/$i/added"; done
remount() {
    umount "$image_mount"
    mount "$loop" "$image_mount"
}
echo "cold: $(wc -l <"$work/cold.txt") files in $(ls "$image_mount/corpus/small" | wc -l) directories, ext4 on a loop device with direct I/O, remounted before every run"
compare remount "$work/cold.txt" cold
