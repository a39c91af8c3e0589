#!/usr/bin/env python3
"""Writes a client folder for bench_inventory: about 3000 files, about 1.5 GiB, up to three
folders deep, most of them small, some of a few MiB and a few large ones, as a real client
installation has them (forms and help pages, libraries, a few big packages).

The same seed gives the same tree, byte for byte. Contents are pseudo-random, so neither the
file system nor the page cache can shortcut them the way they would for zeros.

    bench/make_tree.py [FOLDER] [--files N] [--mib M] [--seed S]

FOLDER defaults to $TMPDIR/xel2-inventory-tree (/tmp when TMPDIR is unset); it must not exist
yet or be empty, so that the script never writes into someone's folder by mistake. Prints the
folder's path.
"""

import argparse
import os
import random
import sys

POOL_BYTES = 64 << 20
FOLDERS = [
    "",
    "bin",
    "bin/plugins",
    "bin/plugins/reports",
    "lib",
    "lib/packages",
    "lib/packages/ext",
    "forms",
    "forms/dialogs",
    "help",
    "help/ru",
    "help/ru/pages",
    "Crypto",
]
EXTENSIONS = [".dll", ".bpl", ".exe", ".dat", ".xml", ".ini", ".htm", ".res"]


def file_sizes(rnd, count, total):
    """Sizes whose sum is total: 90 % small, 9 % medium, 1 % large before scaling."""
    raw = []
    for _ in range(count):
        kind = rnd.random()
        if kind < 0.90:
            raw.append(rnd.randint(0, 64 << 10))
        elif kind < 0.99:
            raw.append(rnd.randint(100 << 10, 5 << 20))
        else:
            raw.append(rnd.randint(20 << 20, 120 << 20))
    scale = total / max(1, sum(raw))
    sizes = [int(size * scale) for size in raw]
    sizes[sizes.index(max(sizes))] += total - sum(sizes)
    return sizes


def write_file(path, size, pool, rnd, index):
    header = index.to_bytes(8, "little")
    with open(path, "wb") as out:
        written = out.write(header[:size])
        while written < size:
            start = rnd.randrange(POOL_BYTES)
            chunk = min(size - written, POOL_BYTES - start)
            written += out.write(memoryview(pool)[start : start + chunk])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default = os.path.join(os.environ.get("TMPDIR") or "/tmp", "xel2-inventory-tree")
    parser.add_argument("folder", nargs="?", default=default)
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--mib", type=int, default=1536)
    parser.add_argument("--seed", type=int, default=20240102)
    args = parser.parse_args()

    if os.path.exists(args.folder) and os.listdir(args.folder):
        sys.exit(f"make_tree: {args.folder} is not empty")
    rnd = random.Random(args.seed)
    pool = rnd.randbytes(POOL_BYTES)
    for folder in FOLDERS:
        os.makedirs(os.path.join(args.folder, folder), exist_ok=True)
    for index, size in enumerate(file_sizes(rnd, args.files, args.mib << 20)):
        folder = rnd.choice(FOLDERS)
        name = f"file{index:05d}{rnd.choice(EXTENSIONS)}"
        write_file(os.path.join(args.folder, folder, name), size, pool, rnd, index)
    print(args.folder)


if __name__ == "__main__":
    main()
