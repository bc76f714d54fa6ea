#!/usr/bin/env python3
"""Writes the deterministic benchmark corpus: many small files, some medium and
a few large ones (about 2 GB in all), from a seeded generator, so that every
machine and every run hashes the same bytes.

usage: make_corpus.py DIR

DIR/.corpus-stamp names the layout; a corpus whose stamp matches is kept as it
is (the stamp is written last, so an interrupted run starts over)."""

import os
import random
import shutil
import sys

LAYOUT = "v1 small=12000x0-64KiB medium=120x1-8MiB large=10x128MiB seed=20121"

SMALL_COUNT = 12000
SMALL_DIRS = 120
MEDIUM_COUNT = 120
LARGE_COUNT = 10
LARGE_SIZE = 128 << 20
CHUNK = 8 << 20


def write_file(path, rng, size):
    with open(path, "wb") as out:
        left = size
        while left > 0:
            n = min(CHUNK, left)
            out.write(rng.randbytes(n))
            left -= n


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    stamp = os.path.join(root, ".corpus-stamp")
    try:
        with open(stamp) as f:
            if f.read().strip() == LAYOUT:
                return
    except OSError:
        pass
    if os.path.isdir(root):
        shutil.rmtree(root)
    os.makedirs(root)

    rng = random.Random(20121)
    for i in range(SMALL_COUNT):
        d = os.path.join(root, "small", "d%03d" % (i % SMALL_DIRS))
        os.makedirs(d, exist_ok=True)
        # Mostly small, a few up to 64 KiB: the shape of a system's files.
        size = int(rng.paretovariate(1.2) * 2048) % (64 << 10)
        write_file(os.path.join(d, "f%05d.bin" % i), rng, size)
    os.makedirs(os.path.join(root, "medium"))
    for i in range(MEDIUM_COUNT):
        size = rng.randrange(1 << 20, 8 << 20)
        write_file(os.path.join(root, "medium", "m%03d.bin" % i), rng, size)
    os.makedirs(os.path.join(root, "large"))
    for i in range(LARGE_COUNT):
        write_file(os.path.join(root, "large", "l%02d.bin" % i), rng, LARGE_SIZE)

    with open(stamp, "w") as f:
        f.write(LAYOUT + "\n")


if __name__ == "__main__":
    main()
