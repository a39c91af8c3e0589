#!/usr/bin/env python3
"""Times the update check that the client makes at every start, with and without the checksum
cache, next to find(1) merely listing the same files.

For each tree (written by bench/make_tree.py):
- the inventory with every CRC (bench_inventory_check: BuildFileList and CRC32 through the
  checksum cache, warm) against `find TREE -printf '%s %T@\\n'`, whole processes, page cache
  warm; the bytes of program files the inventory read (from /proc/self/io, must be 0); and the
  same with a cold page cache (echo 3 > /proc/sys/vm/drop_caches; skipped with a message when
  that is not permitted);
- the whole start-up check: MainController.exe in a client folder against xel2-appserver
  serving that same folder (so there is nothing to update), before (no checksum cache: a fresh
  user profile every run) and after (the cache warm).
The trees are 3000 files of 1.5 GiB (--tree, or one written here), and for the scaling 3000 and
30000 small files, whose cost per file must not grow.

    bench/startup_check_bench.py --tools FILE [--tree DIR] [--runs N] [--cold-runs N]
                                 [--no-scaling] [--work FOLDER] [--keep]

--tools names BUILD/bench/drivers/startup_bench_tools.txt (inventory=, maincontroller=,
appserver=). Everything is written below a fresh folder in --work (default $TMPDIR or /tmp)
and removed at the end unless --keep. Exit status 1 when the warm inventory is more than 3
times find, or read any program file's contents.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from update_bench import Server, read_tools, user_env, write_client_ini  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
GOAL = 3.0
# A listing trusts only entries whose times lie this long before it began (the cache's
# granularity, two seconds), so freshly written trees are left to settle a little longer.
SETTLE_SECONDS = 2.5
RESOURCE_LIST = (
    '<RESOURCELIST CAPTION="Bench"><RESOURCE>'
    '<RESOURCE NAME="BENCH" CAPTION="Bench" REQUIRED="1"><ITEM>'
    '<ITEM PATH="*\\*\\*\\*"/>'
    "</ITEM></RESOURCE></RESOURCE></RESOURCELIST>"
)
DROP_CACHES = "/proc/sys/vm/drop_caches"


def fail(message):
    sys.exit(f"startup_check_bench: {message}")


def make_tree(folder, files, mib):
    subprocess.run([os.path.join(HERE, "make_tree.py"), folder, "--files", str(files),
                    "--mib", str(mib)], check=True, stdout=subprocess.DEVNULL)
    return folder


def timed(command, env=None):
    """Runs command to its end: (wall seconds, its standard output). Fails on a bad status."""
    start = time.perf_counter()
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        fail(f"{command[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    return seconds, done.stdout.decode(errors="replace")


def parse_fields(line):
    return {key: float(value) for key, _, value in
            (field.partition("=") for field in line.split())}


def drop_caches():
    """Whether the page cache could be dropped (needs root outside a locked-down container)."""
    try:
        subprocess.run(["sync"], check=True)
        with open(DROP_CACHES, "w", encoding="ascii") as out:
            out.write("3\n")
        return True
    except OSError:
        return False


def find_command(tree):
    return ["find", tree, "-printf", "%s %T@\\n"]


def find_quietly(tree):
    with open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        subprocess.run(find_command(tree), stdout=sink, check=True)
        return time.perf_counter() - start


def inventory(tools, tree, cache_dir):
    seconds, out = timed([tools["inventory"], tree, cache_dir])
    return seconds, parse_fields(out)


def measure_inventory(tools, tree, cache_dir, runs, cold_runs, with_plain):
    """Medians of whole-process seconds, interleaved so that load hits all alike."""
    find_quietly(tree)
    inventory(tools, tree, "-")  # the page cache warm, every file read once
    inventory(tools, tree, cache_dir)  # records the cache
    inventory(tools, tree, cache_dir)  # entries recorded before the settle are trusted now
    finds, warms, inner, plains, content = [], [], [], [], 0
    for _ in range(runs):
        finds.append(find_quietly(tree))
        seconds, fields = inventory(tools, tree, cache_dir)
        warms.append(seconds)
        inner.append(fields["ms"] / 1e3)
        content = max(content, int(fields["content_bytes"]))
        if with_plain:
            plains.append(inventory(tools, tree, "-")[0])
    result = {
        "files": int(fields["files"]),
        "find": statistics.median(finds),
        "warm": statistics.median(warms),
        "warm_inner": statistics.median(inner),
        "content": content,
        "plain": statistics.median(plains) if plains else None,
    }
    if cold_runs > 0:
        cold_find, cold_warm, storage = [], [], 0
        for _ in range(cold_runs):
            if not drop_caches():
                result["cold"] = None
                return result
            cold_find.append(find_quietly(tree))
            drop_caches()
            seconds, fields = inventory(tools, tree, cache_dir)
            cold_warm.append(seconds)
            storage = max(storage, int(fields["read_bytes"]))
        result["cold"] = (statistics.median(cold_find), statistics.median(cold_warm), storage)
    return result


def client_folder(work, tree, tools):
    """A client folder holding the tree's files (hard links, so no bytes are copied), the
    stand-in client and a copy of nothing else; the server serves this same folder."""
    client = os.path.join(work, "client-" + os.path.basename(tree))
    subprocess.run(["cp", "-al", tree, client], check=True)
    shutil.copy2(tools["maincontroller"], os.path.join(client, "MainController.exe"))
    return client


def start_check(client, env):
    seconds, _ = timed([os.path.join(client, "MainController.exe")], env)
    log = os.path.join(env["XDG_DATA_HOME"], "XEL2", "ClientLog", "XelBoot.log")
    logs = []
    for root, _, names in os.walk(env["XDG_DATA_HOME"]):
        logs += [os.path.join(root, n) for n in names if n.endswith(".log")]
    said = ""
    for path in logs:
        with open(path, encoding="utf-8", errors="replace") as text:
            said += text.read()
    if "No updates" not in said:
        fail(f"the start-up check in {client} did not end with \"No updates\":\n{said}"
             f"\n(looked in {log} and beside it)")
    return seconds


def measure_start(work, tools, tree, runs):
    client = client_folder(work, tree, tools)
    resources = os.path.join(work, "resources.xml")
    with open(resources, "w", encoding="utf-8") as out:
        out.write(RESOURCE_LIST)
    server = Server([tools["appserver"], "--release", client, "--port", "0",
                     "--resource-list", resources,
                     "--log", os.path.join(work, "appserver.log")],
                    os.path.join(work, "appserver.err"))
    try:
        time.sleep(SETTLE_SECONDS)  # the links gave every file a new change time
        write_client_ini(client, server, {}, False, "")
        warm_home = os.path.join(work, "home-warm")
        warm_env = user_env(warm_home)
        start_check(client, warm_env)  # the server's own checksums and the page cache warm
        start_check(client, warm_env)
        befores, afters = [], []
        for _ in range(runs):
            befores.append(start_check(client, user_env(os.path.join(work, "home-cold"))))
            afters.append(start_check(client, warm_env))
        return statistics.median(befores), statistics.median(afters)
    finally:
        server.stop()


def report_inventory(name, r):
    ratio = r["warm"] / r["find"]
    print(f"{name}: {r['files']} files")
    print(f"  find -printf        {r['find'] * 1e3:8.1f} ms")
    print(f"  inventory, cache    {r['warm'] * 1e3:8.1f} ms  ({r['warm_inner'] * 1e3:.1f} ms in the"
          f" process)  = {ratio:.2f} x find (goal {GOAL:.0f}); program file bytes read:"
          f" {r['content']}")
    if r["plain"] is not None:
        print(f"  inventory, no cache {r['plain'] * 1e3:8.1f} ms  = {r['plain'] / r['warm']:.1f} x"
              f" the cached one")
    if "cold" in r:
        if r["cold"] is None:
            print(f"  cold page cache: skipped, {DROP_CACHES} cannot be written here")
        else:
            cold_find, cold_warm, storage = r["cold"]
            print(f"  cold page cache: find {cold_find * 1e3:.1f} ms, inventory with cache"
                  f" {cold_warm * 1e3:.1f} ms = {cold_warm / cold_find:.2f} x find;"
                  f" {storage} bytes fetched from the storage")
    return ratio <= GOAL and r["content"] == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tools", required=True)
    parser.add_argument("--tree", help="a 3000-file tree of make_tree.py (else one is written)")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--cold-runs", type=int, default=3)
    parser.add_argument("--no-scaling", action="store_true")
    parser.add_argument("--work", default=os.environ.get("TMPDIR") or "/tmp")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    tools = read_tools(args.tools, ("inventory", "maincontroller", "appserver"))
    work = tempfile.mkdtemp(prefix="xel2-startup-bench-", dir=args.work)
    try:
        trees = [("full-size tree (3000 files, 1.5 GiB unless --tree names another)",
                  args.tree or make_tree(os.path.join(work, "big"), 3000, 1536), True)]
        if not args.no_scaling:
            trees.append(("3000 small files", make_tree(os.path.join(work, "s3000"), 3000, 45),
                          False))
            trees.append(("30000 small files",
                          make_tree(os.path.join(work, "s30000"), 30000, 450), False))
        time.sleep(SETTLE_SECONDS)
        within = True
        per_file = {}
        print("(whole processes, medians; the machine may be shared: read the ratios)")
        for name, tree, big in trees:
            cache_dir = os.path.join(work, "cache-" + os.path.basename(tree)) + "/"
            result = measure_inventory(tools, tree, cache_dir, args.runs,
                                       args.cold_runs if big else 0, big)
            within = report_inventory(name, result) and within
            before, after = measure_start(work, tools, tree, max(3, args.runs // 2))
            print(f"  start-up check: {before * 1e3:.1f} ms without the checksum cache,"
                  f" {after * 1e3:.1f} ms with it warm ({before / after:.1f} x faster)")
            per_file[name] = (result["files"], result["warm"], after)
        if not args.no_scaling:
            (n1, inv1, start1), (n2, inv2, start2) = (per_file["3000 small files"],
                                                      per_file["30000 small files"])
            print("scaling, 3000 -> 30000 small files, cost per file:")
            print(f"  inventory      {inv1 / n1 * 1e6:7.1f} -> {inv2 / n2 * 1e6:7.1f} us"
                  f"  ({inv2 / n2 / (inv1 / n1):.2f} x)")
            print(f"  start-up check {start1 / n1 * 1e6:7.1f} -> {start2 / n2 * 1e6:7.1f} us"
                  f"  ({start2 / n2 / (start1 / n1):.2f} x)")
        sys.exit(0 if within else 1)
    finally:
        if args.keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
