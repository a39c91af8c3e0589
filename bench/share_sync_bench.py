#!/usr/bin/env python3
"""Times the update from a share (bench_share_sync) next to `rsync -a --delete` on the same work.

A client tree (bench/make_tree.py, or the one XEL2_BENCH_TREE names) is copied into a share that
differs from it the way a new release does: 10 % of the files changed (half in size, half only
in time), 2 % removed, 2 % added, and the library "servintf.dll" that marks a valid share. Each
run brings a fresh real copy of the client tree (made and flushed to the disk before the clock
starts) to the share's state, once with each tool, the tools taking turns in going first. The
page cache is warm: the share is read once before the first run, and every copy has just been
written. Whole-process wall time; the median of the runs is the figure.

The update has every staged copy on the disk before it commits (a crash never leaves a renamed
but empty file): each copy's writeback starts as it is written and the commit waits once for
the file system. Plain rsync gives no such guarantee; "rsync, then sync" and "rsync --fsync"
are measured beside it for the same guarantee.

    bench/share_sync_bench.py --driver BUILD/bench/drivers/bench_share_sync [--runs N]
                              [--tree FOLDER] [--work FOLDER]

Everything written goes below a fresh folder in --work (default $TMPDIR or /tmp) and is removed
at the end, also after a failure. The driver's user folders point there too, so no registry of
the user running the benchmark is read.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SEED = 20240315
CHANGED, REMOVED, ADDED = 0.10, 0.02, 0.02
DAY = 86400


def run(command, **kwargs):
    subprocess.run(command, check=True, **kwargs)


def real_copy(source, target):
    """A copy with its own blocks: the update writes into it, so shared extents would lie."""
    run(["cp", "-a", "--reflink=never", source, target])


def files_below(root):
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def make_share(client, share, rnd):
    real_copy(client, share)
    files = files_below(share)
    rnd.shuffle(files)
    n = len(files)
    changed = files[: int(n * CHANGED)]
    removed = files[int(n * CHANGED) : int(n * (CHANGED + REMOVED))]
    for index, name in enumerate(changed):
        path = os.path.join(share, name)
        st = os.stat(path)
        if index % 2 == 0:
            with open(path, "ab") as out:
                out.write(rnd.randbytes(rnd.randint(1, 4096)))
        os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns + DAY * 10**9 + index * 10**6))
    for name in removed:
        os.remove(os.path.join(share, name))
    folders = sorted({os.path.dirname(name) for name in files})
    for index in range(int(n * ADDED)):
        size = os.path.getsize(os.path.join(client, rnd.choice(files)))
        path = os.path.join(share, rnd.choice(folders), f"added{index:05d}.dat")
        with open(path, "wb") as out:
            out.write(rnd.randbytes(size))
    with open(os.path.join(share, "servintf.dll"), "wb") as out:
        out.write(rnd.randbytes(64 << 10))
    return len(changed), len(removed), int(n * ADDED)


def state(root):
    """Every file with its size and modification time to the millisecond."""
    result = {}
    for name in files_below(root):
        st = os.stat(os.path.join(root, name))
        result[name] = (st.st_size, st.st_mtime_ns // 10**6)
    return result


def warm(root):
    for name in files_below(root):
        with open(os.path.join(root, name), "rb") as source:
            while source.read(1 << 20):
                pass


def timed(command, env):
    start = time.perf_counter()
    run(command, env=env, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--tree", default=os.environ.get("XEL2_BENCH_TREE"))
    parser.add_argument("--work", default=os.environ.get("TMPDIR") or "/tmp")
    args = parser.parse_args()
    if shutil.which("rsync") is None:
        sys.exit("share_sync_bench: rsync is missing (scripts/packages.txt lists it)")

    work = tempfile.mkdtemp(prefix="xel2-share-bench-", dir=args.work)
    try:
        here = os.path.dirname(os.path.abspath(__file__))
        client = args.tree
        if not client:
            client = os.path.join(work, "client")
            run([os.path.join(here, "make_tree.py"), client], stdout=subprocess.DEVNULL)
        share = os.path.join(work, "share")
        changed, removed, added = make_share(client, share, random.Random(SEED))
        expected = state(share)
        env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_DATA_HOME=os.path.join(work, "data"))
        rsync = ["rsync", "-a", "--delete"]
        commands = {
            "bench_share_sync": lambda target: [args.driver, target, share],
            "rsync -a --delete": lambda target: rsync + [share + "/", target + "/"],
            # The update has every staged copy on the disk before the commit renames it; these
            # two give rsync the same guarantee, once at the end and per file.
            "rsync, then sync": lambda target: [
                "sh", "-c", 'rsync -a --delete "$0/" "$1/" && sync', share, target],
            "rsync --fsync": lambda target: rsync + ["--fsync", share + "/", target + "/"],
        }
        times = {name: [] for name in commands}
        warm(share)
        target = os.path.join(work, "program")
        for index in range(args.runs):
            order = list(commands) if index % 2 == 0 else list(reversed(commands))
            for name in order:
                shutil.rmtree(target, ignore_errors=True)
                real_copy(client, target)
                run(["sync"])
                times[name].append(timed(commands[name](target), env))
                if state(target) != expected:
                    sys.exit(f"share_sync_bench: {name} left the folder unlike the share")

        files = len(expected)
        size = sum(s for s, _ in expected.values()) / (1 << 30)
        print(f"share: {files} files, {size:.2f} GiB; {changed} changed, {removed} removed, "
              f"{added} added; {args.runs} runs, fresh copy each, cache warm")
        for name, values in times.items():
            print(f"  {name:20s} median {statistics.median(values):7.3f} s   "
                  f"min {min(values):7.3f}   max {max(values):7.3f}")
        ours = statistics.median(times["bench_share_sync"])
        for name in list(commands)[1:]:
            print(f"  bench_share_sync / {name}: {ours / statistics.median(times[name]):.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
