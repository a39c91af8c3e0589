#!/usr/bin/env python3
"""Times the update from the server (updater.exe /UPDATEMODE against xel2-appserver) next to curl
fetching the same files, and measures the updater's peak memory while it fetches one big file.

The release: about 200 MiB in 300 changed files of a few KiB to a few MiB, some in subfolders,
a quarter of them text that packs about five to one (its Base64 three to one) and the rest
random bytes that do not, plus a dozen files the old client already has. The old client folder
holds the same names with other contents, those unchanged files, the updater, a stand-in
"MainController.exe" (a script that exits at once: the updater starts it again after the
update, it is not part of the work) and an "Xel2Clnt.ini" that points at the server. The
server publishes a resource list whose masks cover exactly the release's files.

Each run brings a fresh real copy of the old client folder (made and flushed to the disk before
the clock starts) up to date, in turn:
  - updater plain:  ClientCompression=0, ServerCompression=0 (every answer plain XML);
  - updater packed: ClientCompression=1, ServerCompression=1 (answers over 8192 bytes packed);
  - CORBA plain, CORBA packed: the same two with ServerMode=CORBA, through servintf.dll (which
    the old client folder holds) and the server's CORBA face on loopback; each next to its
    HTTP figure (goal: no slower than HTTP);
  - WINHTTP plain, WINHTTP packed: the same two over HTTP with HttpLib=WINHTTP, the back end
    that makes a new connection for every exchange; each next to the pooled back end's figure
    (goal: within 1.5 times, the price of a TCP handshake per piece);
  - curl: one curl process fetching every changed file over one connection from a loopback
    static server (bench_static_server), each into its place in the folder;
  - curl, then sync: the same and a sync, since the update flushes its staged files before
    it commits them.
With --baseline-tools (the tools file of another build, for example one of the main branch)
the two HTTP cases also run with that build's updater against that build's xel2-appserver
serving the same release, interleaved with the others, so a change is measured before and after
in one run:
  - baseline plain, baseline packed: each next to this build's figure.
With --qt-ui one more case runs under an X server of its own (Xvfb, started for the run):
  - updater plain, Qt UI: as "updater plain", but with DISPLAY set and XEL2_UI=qt, so the
    progress window is shown and updated; its median next to the console's is the cost of the
    windows (goal: within 1.1 times).
Every other updater run gets XEL2_UI=console and no display, whatever the caller's desktop.
Whole-process wall time; the median of the runs is the figure. One untimed updater run first
checks the setup and warms the server's CRC cache; the page cache is warm throughout. After
every run each changed file must equal the release's, and no staged or moved-aside file may
be left.

The memory case: a release of one 1 GiB file of random bytes (the fair case: packing gains
little on it) against a client holding an older 1 MiB version; the updater's peak resident set
is taken once plain and once packed. It must stay under 64 MiB: a bigger figure makes the exit
status 1. The updater runs below bench_peak_rss, which reports the ru_maxrss of the updater's
process alone (a child of this script would start from the interpreter's own peak). The case
needs about 3 GiB of disk and is skipped with a message when less than 4 GiB are free.

    bench/update_bench.py --tools FILE [--baseline-tools FILE] [--runs N] [--files N] [--mib M]
                          [--large-mib M] [--no-large] [--qt-ui] [--work FOLDER] [--keep]
                          [--program-folder FOLDER]

--program-folder puts the client folder under update there, for example on a mounted FAT or
exFAT image, where there are no hard links and a program file is set aside as a copy; the
CORBA cases are left out then (the library they load needs permission bits such a file system
cannot keep).

--tools names the file that the build writes (BUILD/bench/drivers/update_bench_tools.txt, lines
updater=, servintf=, appserver=, static_server=, peak_rss=). Everything is written below a fresh
folder in --work (default $TMPDIR or /tmp) and removed at the end, also after a failure, unless
--keep. Every program run gets its user folders (HOME, XDG_*, TMPDIR) there too.
"""

import argparse
import filecmp
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SEED = 20240607
POOL_BYTES = 64 << 20
TEXT_POOL_BYTES = 16 << 20
FOLDERS = ["", "data", "data/bin", "data/bin/plugins", "data/forms", "data/help/ru"]
BINARY_EXTENSIONS = [".dll", ".bpl", ".dat", ".res"]
TEXT_EXTENSIONS = [".xml", ".htm"]
TEXT_SHARE = 0.25
UNCHANGED_FILES = 12
SMALLEST, LARGEST = 4 << 10, 4 << 20
# Top-level files end in ".dat"; everything else lies below "data". The client's own files
# (updater.exe, MainController.exe, Xel2Clnt.ini) match neither, so the server never asks to
# delete them.
RESOURCE_LIST = (
    '<RESOURCELIST CAPTION="Bench"><RESOURCE>'
    '<RESOURCE NAME="BENCH" CAPTION="Bench" REQUIRED="1"><ITEM>'
    '<ITEM PATH="*.dat"/><ITEM PATH="data\\*\\*\\*"/>'
    "</ITEM></RESOURCE></RESOURCE></RESOURCELIST>"
)
STAND_IN_CLIENT = "#!/bin/sh\nexit 0\n"
PEAK_LIMIT_MIB = 64
FREE_FOR_LARGE = 4 << 30
UPDATER_TIMEOUT = 1800
PIECE = 100000  # the most bytes the updater asks for in one get_file request
ERROR_MARKS = ("Ошибка", "Не удалось")
MODES = {
    "updater plain": {"ClientCompression": "0", "ServerCompression": "0"},
    "updater packed": {"ClientCompression": "1", "ServerCompression": "1"},
}
# The same two over CORBA: the server's CORBA face and servintf.dll in the client folder.
CORBA_MODES = {
    "CORBA plain": MODES["updater plain"],
    "CORBA packed": MODES["updater packed"],
}
# The same two with the HTTP back end that connects anew for every exchange.
WINHTTP_MODES = {
    "WINHTTP plain": MODES["updater plain"],
    "WINHTTP packed": MODES["updater packed"],
}
WINHTTP_GOAL = 1.5
# The same two with another build's updater and server (--baseline-tools).
BASELINE_MODES = {
    "baseline plain": MODES["updater plain"],
    "baseline packed": MODES["updater packed"],
}
# How many times curl's time each HTTP case may take.
CURL_GOALS = {"updater plain": 2.0, "updater packed": 2.5}
QT_UI = "updater plain, Qt UI"
SETTINGS = dict(MODES, **CORBA_MODES, **WINHTTP_MODES, **BASELINE_MODES,
                **{QT_UI: MODES["updater plain"]})
QT_GOAL = 1.1


def fail(message):
    sys.exit(f"update_bench: {message}")


def run(command, **kwargs):
    subprocess.run(command, check=True, **kwargs)


def real_copy(source, target):
    """A copy with its own blocks: the update writes into it, so shared extents would lie."""
    run(["cp", "-a", "--reflink=never", source, target])


def read_tools(path, keys=("updater", "servintf", "appserver", "static_server", "peak_rss")):
    """The executables the build named in path, one "key=path" a line; fails unless each of
    keys names one."""
    tools = {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            key, _, value = line.strip().partition("=")
            if key:
                tools[key] = value
    for key in keys:
        if not os.access(tools.get(key, ""), os.X_OK):
            fail(f"{path} names no executable {key} (build the target 'benchmarks' first)")
    return tools


# --- the release and the old client -------------------------------------------------------


class Pools:
    """Random bytes that do not pack and text that does."""

    def __init__(self, rnd):
        self.rnd = rnd
        self.binary = rnd.randbytes(POOL_BYTES)
        # Lines of a few hundred kinds with a changing number: markup as forms and help pages
        # have it, which zlib's fastest level packs about five to one.
        words = ["".join(rnd.choices("abcdefghijklmnopqrstuvwxyz", k=rnd.randint(2, 9)))
                 for _ in range(400)]
        kinds = ['<item name="%s" value="%%d">%s</item>\n' % (
            rnd.choice(words), " ".join(rnd.choices(words, k=8))) for _ in range(300)]
        text = []
        size = 0
        while size < TEXT_POOL_BYTES:
            line = rnd.choice(kinds) % rnd.randrange(1000)
            text.append(line)
            size += len(line)
        self.text = "".join(text).encode()

    def write(self, path, size, compressible):
        pool = self.text if compressible else self.binary
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            written = 0
            while written < size:
                start = self.rnd.randrange(len(pool))
                chunk = min(size - written, len(pool) - start)
                written += out.write(memoryview(pool)[start : start + chunk])


def spread_sizes(rnd, count, total):
    """Sizes spread evenly on a log scale from SMALLEST to LARGEST, then scaled to total."""
    raw = [int(SMALLEST * (LARGEST / SMALLEST) ** rnd.random()) for _ in range(count)]
    scale = total / sum(raw)
    return [max(1, int(size * scale)) for size in raw]


def release_names(rnd, count):
    names = []
    for index in range(count):
        compressible = rnd.random() < TEXT_SHARE
        folder = rnd.choice(FOLDERS)
        extension = rnd.choice(TEXT_EXTENSIONS if compressible else BINARY_EXTENSIONS)
        if not folder:
            extension = ".dat"
        names.append((os.path.join(folder, f"file{index:04d}{extension}"), compressible))
    return names


def install_client_files(client, tools):
    shutil.copy2(tools["updater"], os.path.join(client, "updater.exe"))
    shutil.copy2(tools["servintf"], os.path.join(client, "servintf.dll"))
    stand_in = os.path.join(client, "MainController.exe")
    with open(stand_in, "w", encoding="ascii") as out:
        out.write(STAND_IN_CLIENT)
    os.chmod(stand_in, 0o755)


def make_release(work, pools, args, tools):
    """The release, the old client and the list of changed files; answers their folders."""
    rnd = pools.rnd
    release = os.path.join(work, "release")
    client = os.path.join(work, "old-client")
    os.makedirs(release)
    os.makedirs(client)
    names = release_names(rnd, args.files + UNCHANGED_FILES)
    sizes = spread_sizes(rnd, len(names), (args.mib << 20) * len(names) // args.files)
    changed = []
    for index, ((name, compressible), size) in enumerate(zip(names, sizes)):
        pools.write(os.path.join(release, name), size, compressible)
        if index < UNCHANGED_FILES:
            os.makedirs(os.path.dirname(os.path.join(client, name)), exist_ok=True)
            shutil.copy2(os.path.join(release, name), os.path.join(client, name))
        else:
            old_size = int(size * rnd.uniform(0.7, 1.0))
            pools.write(os.path.join(client, name), old_size, compressible)
            changed.append((name, size, compressible))
    install_client_files(client, tools)
    return release, client, changed


def make_large_release(work, pools, mib, tools):
    release = os.path.join(work, "large-release")
    client = os.path.join(work, "large-old-client")
    pools.write(os.path.join(release, "large.dat"), mib << 20, False)
    pools.write(os.path.join(client, "large.dat"), 1 << 20, False)
    install_client_files(client, tools)
    return release, client


# --- running the programs -----------------------------------------------------------------


class Server:
    """A server process that prints "listening on URL" first, and with corba its CORBA address
    ("corba listening on corbaloc:iiop:1.2@HOST:PORT/") next; stopped with SIGTERM."""

    def __init__(self, command, log, corba=False):
        self.log = open(log, "ab")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.log)
        self.url = self.announced("listening on ", command, log)
        self.corba_server = None
        if corba:
            address = self.announced("corba listening on ", command, log)
            self.corba_server = address.split("@", 1)[1].rstrip("/")

    def announced(self, head, command, log):
        line = self.process.stdout.readline().decode().strip()
        if not line.startswith(head):
            self.stop()
            fail(f"{command[0]} did not start (see {log})")
        return line[len(head) :]

    def peak_mib(self):
        with open(f"/proc/{self.process.pid}/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class XServer:
    """Xvfb on a display number it picks among the free ones, without network access."""

    def __init__(self, log):
        if shutil.which("Xvfb") is None:
            fail("Xvfb is missing (scripts/packages.txt lists it)")
        self.log = open(log, "ab")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
            stdout=subprocess.PIPE, stderr=self.log)
        number = self.process.stdout.readline().decode().strip()
        if not number.isdigit():
            self.stop()
            fail(f"Xvfb did not start (see {log})")
        self.display = ":" + number

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
        self.log.close()


def user_env(home, display=None):
    """An environment whose user folders all lie in home (made fresh)."""
    shutil.rmtree(home, ignore_errors=True)
    folders = {
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
        "TMPDIR": os.path.join(home, "tmp"),
    }
    for folder in folders.values():
        os.makedirs(folder, mode=0o700, exist_ok=True)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(folders)
    if display is None:
        env["XEL2_UI"] = "console"
    else:
        env.update({"XEL2_UI": "qt", "DISPLAY": display})
    return env


def timed(command, env, output):
    """Runs command to its end: (wall seconds, exit status). The wait blocks until the process
    ends and a timer enforces the time limit: a wait with a time-out polls in steps of up to
    50 ms, which rounded every figure up to that step."""
    with open(output, "wb") as out:
        start = time.perf_counter()
        process = subprocess.Popen(command, env=env, stdout=out, stderr=subprocess.STDOUT)
        watchdog = threading.Timer(UPDATER_TIMEOUT, process.kill)
        watchdog.start()
        try:
            status = process.wait()
        finally:
            watchdog.cancel()
        seconds = time.perf_counter() - start
        if seconds >= UPDATER_TIMEOUT:
            fail(f"{command[0]} ran longer than {UPDATER_TIMEOUT} s (output: {output})")
        return seconds, status


def write_client_ini(folder, server, keys, corba, http_lib, http_keys=None):
    lines = ["[SERVER]", "ServerMode=" + ("CORBA" if corba else "HTTP")]
    lines += [f"{key}={value}" for key, value in keys.items()]
    if corba:
        lines += ["[CORBA]", f"Server={server.corba_server}", ""]
    else:
        lines += ["[HTTP]", f"URL={server.url}"]
        if http_lib:
            lines.append(f"HttpLib={http_lib}")
        lines += [f"{key}={value}" for key, value in (http_keys or {}).items()]
        lines.append("")
    with open(os.path.join(folder, "Xel2Clnt.ini"), "w", encoding="ascii") as out:
        out.write("\n".join(lines))


def fresh_target(client, target):
    shutil.rmtree(target, ignore_errors=True)
    real_copy(client, target)


def boot_log(home):
    path = os.path.join(home, "data", "ClientUpdater", "ClientLog", "XelBoot.log")
    try:
        with open(path, encoding="utf-8", errors="replace") as log:
            return log.read()
    except FileNotFoundError:
        return "(no boot log)"


def run_updater(name, client, target, server, work, tools, display=None, updater=None,
                http_keys=None, prefix=()):
    """One update of a fresh copy of client from server: (seconds, peak MiB). Fails on any
    error. With a display the updater shows its windows there; with updater that executable
    runs in place of the client folder's own. http_keys go to the HTTP section of the client's
    INI; prefix goes before the command (a network namespace to run in)."""
    fresh_target(client, target)
    if updater is not None:
        shutil.copy2(updater, os.path.join(target, "updater.exe"))
    write_client_ini(target, server, SETTINGS[name], name in CORBA_MODES,
                     "WINHTTP" if name in WINHTTP_MODES else "", http_keys)
    run(["sync"])
    home = os.path.join(work, "home")
    env = user_env(home, display)
    output = os.path.join(work, "updater-output.txt")
    peak_file = os.path.join(work, "updater-peak.txt")
    command = [*prefix, tools["peak_rss"], peak_file, os.path.join(target, "updater.exe"),
               "/UPDATEMODE"]
    elapsed, status = timed(command, env, output)
    with open(output, encoding="utf-8", errors="replace") as text:
        said = text.read()
    if status != 0 or any(mark in said for mark in ERROR_MARKS):
        fail(f"{name}: exit status {status}\n{said}\nboot log:\n{boot_log(home)}")
    with open(peak_file, encoding="ascii") as peak:
        return elapsed, int(peak.read()) / 1024


def curl_config(changed, base, target, path):
    with open(path, "w", encoding="utf-8") as out:
        for name, _, _ in changed:
            out.write(f'url = "{base}{name}"\noutput = "{os.path.join(target, name)}"\n')


def run_curl(with_sync, client, target, changed, base, work, prefix=()):
    fresh_target(client, target)
    run(["sync"])
    config = os.path.join(work, "curl.conf")
    curl_config(changed, base, target, config)
    command = ["curl", "--silent", "--show-error", "--fail", "--config", config]
    if with_sync:
        command = ["sh", "-c", '"$0" "$@" && sync'] + command
    command = [*prefix, *command]
    elapsed, status = timed(command, user_env(os.path.join(work, "home")),
                               os.path.join(work, "curl-output.txt"))
    if status != 0:
        fail(f"curl: exit status {status}")
    return elapsed


def check_target(release, target, names, who):
    for name in names:
        if not filecmp.cmp(os.path.join(release, name), os.path.join(target, name), shallow=False):
            fail(f"{who} left {name} unlike the release")
    for folder, _, files in os.walk(target):
        for leftover in (f for f in files if f.endswith((".~new", ".~del"))):
            fail(f"{who} left {os.path.join(folder, leftover)} behind")


# --- the two measurements -----------------------------------------------------------------


def time_updates(work, tools, args, pools, display, baseline):
    release, client, changed = make_release(work, pools, args, tools)
    names = [name for name, _, _ in changed]
    resources = os.path.join(work, "resources.xml")
    with open(resources, "w", encoding="utf-8") as out:
        out.write(RESOURCE_LIST)
    # Elsewhere (a FAT or exFAT image) only the folder under update goes there: the user's
    # folders and the library the CORBA cases load need permission bits such a file system
    # cannot keep, so those cases are left out then.
    target = os.path.join(args.program_folder or work, "program")
    appserver = Server([tools["appserver"], "--release", release, "--port", "0",
                        "--corba-port", "0", "--resource-list", resources,
                        "--log", os.path.join(work, "appserver.log")],
                       os.path.join(work, "appserver.err"), corba=True)
    static = Server([tools["static_server"], release], os.path.join(work, "static.err"))
    old_server = None
    if baseline is not None:
        old_server = Server([baseline["appserver"], "--release", release, "--port", "0",
                             "--resource-list", resources,
                             "--log", os.path.join(work, "baseline-appserver.log")],
                            os.path.join(work, "baseline-appserver.err"))
    peaks = []

    def update(name, on_display=None):
        seconds, peak = run_updater(name, client, target, appserver, work, tools, on_display)
        peaks.append(peak)
        return seconds

    def baseline_update(name):
        seconds, _ = run_updater(name, client, target, old_server, work, tools,
                                 updater=baseline["updater"])
        return seconds

    try:
        update("updater plain")
        check_target(release, target, names, "updater plain (untimed first run)")
        commands = {
            "updater plain": lambda: update("updater plain"),
            "updater packed": lambda: update("updater packed"),
            "CORBA plain": lambda: update("CORBA plain"),
            "CORBA packed": lambda: update("CORBA packed"),
            "WINHTTP plain": lambda: update("WINHTTP plain"),
            "WINHTTP packed": lambda: update("WINHTTP packed"),
            "curl": lambda: run_curl(False, client, target, changed, static.url, work),
            "curl, then sync": lambda: run_curl(True, client, target, changed, static.url, work),
        }
        if args.program_folder:
            for name in CORBA_MODES:
                del commands[name]
        if old_server is not None:
            baseline_update("baseline plain")
            check_target(release, target, names, "baseline plain (untimed first run)")
            for name in BASELINE_MODES:
                commands[name] = lambda name=name: baseline_update(name)
        if display is not None:
            update(QT_UI, display)
            check_target(release, target, names, QT_UI + " (untimed first run)")
            commands[QT_UI] = lambda: update(QT_UI, display)
        times = {name: [] for name in commands}
        for index in range(args.runs):
            order = list(commands) if index % 2 == 0 else list(reversed(commands))
            for name in order:
                times[name].append(commands[name]())
                check_target(release, target, names, name)
        server_peak = appserver.peak_mib()
    finally:
        appserver.stop()
        static.stop()
        if old_server is not None:
            old_server.stop()
    for folder in (release, client, target):
        shutil.rmtree(folder, ignore_errors=True)

    total = sum(size for _, size, _ in changed)
    packable = sum(1 for _, _, compressible in changed if compressible)
    pieces = sum(max(1, -(-size // PIECE)) for _, size, _ in changed)
    print(f"release: {len(changed)} changed files ({packable} text that packs, the rest random), "
          f"{total / (1 << 20):.1f} MiB in {pieces} pieces, {UNCHANGED_FILES} unchanged; "
          f"{args.runs} runs, fresh copy each, cache warm")
    for name, values in times.items():
        median = statistics.median(values)
        print(f"  {name:16s} median {median:7.3f} s   min {min(values):7.3f}   "
              f"max {max(values):7.3f}   {total / (1 << 20) / median:7.1f} MiB/s")
    curl = statistics.median(times["curl"])
    synced = statistics.median(times["curl, then sync"])
    for name in MODES:
        ours = statistics.median(times[name])
        print(f"  {name + ' / curl':22s} {ours / curl:5.2f}   / curl, then sync {ours / synced:5.2f}"
              f"   {(ours - curl) / pieces * 1000:.2f} ms per piece above curl"
              f"   (goal: within {CURL_GOALS[name]})")
    for old, new in zip(BASELINE_MODES, MODES):
        if old in times:
            before = statistics.median(times[old])
            print(f"  {old + ' / curl':22s} {before / curl:5.2f}   "
                  f"{new} / {old}: {statistics.median(times[new]) / before:5.2f}")
    for corba, http in zip(CORBA_MODES, MODES):
        if corba not in times:
            continue
        ratio = statistics.median(times[corba]) / statistics.median(times[http])
        print(f"  {corba + ' / HTTP':22s} {ratio:5.2f}   (goal: no slower than HTTP)")
    for winhttp, pooled in zip(WINHTTP_MODES, MODES):
        ratio = statistics.median(times[winhttp]) / statistics.median(times[pooled])
        print(f"  {winhttp + ' / pooled':22s} {ratio:5.2f}   (goal: within {WINHTTP_GOAL})")
    if QT_UI in times:
        ratio = statistics.median(times[QT_UI]) / statistics.median(times["updater plain"])
        print(f"  {'Qt UI / console':22s} {ratio:5.2f}   (goal: within {QT_GOAL})")
    print(f"  peak RSS: updater {max(peaks):.1f} MiB, xel2-appserver {server_peak:.1f} MiB")


def measure_peak(work, tools, args, pools):
    free = shutil.disk_usage(work).free
    if free < FREE_FOR_LARGE:
        print(f"large file: skipped, {free / (1 << 30):.1f} GiB free below {work} "
              f"(needs {FREE_FOR_LARGE >> 30} GiB)")
        return True
    release, client = make_large_release(work, pools, args.large_mib, tools)
    target = os.path.join(work, "large-program")
    appserver = Server([tools["appserver"], "--release", release, "--port", "0", "--resource-list",
                        os.path.join(work, "resources.xml"),
                        "--log", os.path.join(work, "large-appserver.log")],
                       os.path.join(work, "large-appserver.err"))
    results = {}
    try:
        for name in MODES:
            results[name] = run_updater(name, client, target, appserver, work, tools)
            check_target(release, target, ["large.dat"], name)
        server_peak = appserver.peak_mib()
    finally:
        appserver.stop()
    shutil.rmtree(target, ignore_errors=True)
    shutil.rmtree(release, ignore_errors=True)
    shutil.rmtree(client, ignore_errors=True)

    print(f"large file: one {args.large_mib} MiB file of random bytes, one run each")
    within = True
    for name, (seconds, peak) in results.items():
        verdict = "ok" if peak < PEAK_LIMIT_MIB else "OVER THE LIMIT"
        within = within and peak < PEAK_LIMIT_MIB
        print(f"  {name:16s} peak RSS {peak:6.1f} MiB ({verdict}, limit {PEAK_LIMIT_MIB} MiB)   "
              f"{seconds:7.3f} s   {args.large_mib / seconds:7.1f} MiB/s")
    print(f"  xel2-appserver peak RSS {server_peak:.1f} MiB")
    return within


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tools", required=True)
    parser.add_argument("--baseline-tools",
                        help="also time the HTTP cases with another build's updater and server")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--files", type=int, default=300)
    parser.add_argument("--mib", type=int, default=200)
    parser.add_argument("--large-mib", type=int, default=1024)
    parser.add_argument("--no-large", action="store_true", help="skip the peak memory case")
    parser.add_argument("--work", default=os.environ.get("TMPDIR") or "/tmp")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--program-folder",
                        help="update a client folder here instead (a FAT or exFAT mount, where "
                             "files are set aside as copies); skips the CORBA cases")
    parser.add_argument("--qt-ui", action="store_true",
                        help="also time the plain update with the Qt UI under Xvfb")
    args = parser.parse_args()
    if shutil.which("curl") is None:
        fail("curl is missing (scripts/packages.txt lists it)")
    tools = read_tools(args.tools)
    baseline = read_tools(args.baseline_tools) if args.baseline_tools else None

    work = tempfile.mkdtemp(prefix="xel2-update-bench-", dir=args.work)
    x_server = None
    try:
        if args.qt_ui:
            x_server = XServer(os.path.join(work, "xvfb.log"))
        load = os.getloadavg()[0]
        pools = Pools(random.Random(SEED))
        time_updates(work, tools, args, pools, x_server.display if x_server else None, baseline)
        within = args.no_large or measure_peak(work, tools, args, pools)
        report_load(load)
    finally:
        if x_server is not None:
            x_server.stop()
        end_work(work, args.keep)
    sys.exit(0 if within else 1)


def report_load(at_start):
    print(f"  load average: {at_start:.1f} at the start, {os.getloadavg()[0]:.1f} at the end "
          f"({os.cpu_count()} CPUs)")


def end_work(work, keep):
    if keep:
        print(f"  work folder kept: {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
