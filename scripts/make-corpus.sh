#!/usr/bin/env bash
# Makes the corpus of the engine benchmark: SMALL files of 1 to 16 KiB under
# DIR/small/ and LARGE files of MIB MiB each under DIR/large/. The contents are
# text from seq, so the same arguments always give the same bytes.
#
#   scripts/make-corpus.sh DIR [SMALL=5000] [LARGE=64] [MIB=16] [PER_DIR=500]
#
# The small files go PER_DIR to a directory (DIR/small/0, DIR/small/1, ...).
set -euo pipefail

dir=${1:?usage: make-corpus.sh DIR [SMALL] [LARGE] [MIB]}
small=${2:-5000}
large=${3:-64}
mib=${4:-16}
per_dir=${5:-500}

rm -rf "$dir/small" "$dir/large"
mkdir -p "$dir/small" "$dir/large"

# Small files are slices of one 2 MiB text, read with shell built-ins only.
blob="$dir/.blob"
blobSize=2097152
(seq 1 1000000 || true) | head -c "$blobSize" >"$blob"
exec 3<"$blob"
left=$blobSize
for ((i = 0; i < small; ++i)); do
    size=$(((i * 7919) % 16384 + 1))
    if ((size > left)); then
        exec 3<"$blob"
        left=$blobSize
    fi
    sub="$dir/small/$((i / per_dir))"
    [[ -d $sub ]] || mkdir "$sub"
    IFS= read -r -N "$size" chunk <&3
    printf '%s' "$chunk" >"$sub/f$i"
    left=$((left - size))
done
exec 3<&-
rm -f "$blob"

for ((i = 0; i < large; ++i)); do
    (seq $((i * 10000000)) 999999999999 || true) | head -c $((mib << 20)) >"$dir/large/l$i"
done

echo "corpus in $dir: $small small files, $large files of $mib MiB"
