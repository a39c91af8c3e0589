#!/usr/bin/env python3
"""Times the update from the server over an emulated wide-area link: 20 ms round trip and
100 Mbit/s, the updater with 4 parallel files and with 1 next to curl fetching the same bytes
over one connection on the same link; and the updater's peak memory with 4.

The link: two network namespaces made for the run, joined by a veth pair whose both ends send
through a token bucket (tc qdisc tbf, 100 Mbit/s, MTU 1500); the servers (xel2-appserver and the
static server curl fetches from) live in one, the updater and curl in the other. This kernel has
no netem, so the delay is a small TCP proxy of this script in the servers' namespace (started as
"wan_bench.py --proxy"), which hands every chunk on 10 ms after it came, in each direction, and
reads no more than a few MiB ahead, so the sender still feels the link. Making namespaces needs
root: without it, or without ip and tc, the benchmark says so and skips (exit status 0).

The release is update_bench.py's (about --mib MiB in --files changed files, a quarter of them
text that packs); each run brings a fresh copy of the old client folder up to date, in turn:
  - updater plain x4, updater plain x1: plain answers, ParallelFiles=4 and 1;
  - updater packed x4: packed requests and answers, ParallelFiles=4;
  - curl: one curl process fetching every changed file over one connection.
Goal: updater plain x4 within 1.5 times curl. Plain answers carry Base64, 4/3 of the bytes, so
on a link that is full the bound is about 1.33 before any other cost.

    bench/wan_bench.py --tools FILE [--runs N] [--files N] [--mib M] [--work FOLDER] [--keep]
"""

import argparse
import asyncio
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import update_bench as ub  # noqa: E402  (beside this file)

RATE = "100mbit"
ONE_WAY_DELAY = 0.010
MTU = 1500
CLIENT_ADDRESS, SERVER_ADDRESS = "10.213.47.1", "10.213.47.2"
CHUNK = 64 << 10
AHEAD_CHUNKS = 64  # what the proxy reads ahead of the link, per direction: 4 MiB
GOAL = 1.5


def say(message):
    print(f"wan_bench: {message}", flush=True)


# --- the delaying proxy (runs in the servers' namespace) ---------------------------------


async def delayed_copy(reader, writer):
    """Copies reader to writer, each chunk ONE_WAY_DELAY after it was read, in order."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue(maxsize=AHEAD_CHUNKS)

    async def send():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    sender = asyncio.create_task(send())
    try:
        while True:
            data = await reader.read(CHUNK)
            await queue.put((loop.time() + ONE_WAY_DELAY, data))
            if not data:
                break
        await sender
    except (ConnectionError, OSError):
        sender.cancel()


def no_delay(writer):
    sock = writer.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


async def serve_proxy(listen_host, target_port):
    async def connection(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        no_delay(client_writer)
        no_delay(server_writer)
        await asyncio.gather(delayed_copy(client_reader, server_writer),
                             delayed_copy(server_reader, client_writer))
        for writer in (client_writer, server_writer):
            writer.close()

    server = await asyncio.start_server(connection, listen_host, 0)
    print(f"listening on {server.sockets[0].getsockname()[1]}", flush=True)
    async with server:
        await server.serve_forever()


# --- the link ------------------------------------------------------------------------------


class Link:
    """The two namespaces and the veth pair between them; removed by close."""

    def __init__(self):
        tag = f"x{os.getpid()}"
        self.client_ns, self.server_ns = f"xel2-wan-c-{tag}", f"xel2-wan-s-{tag}"
        self.made = []
        try:
            for ns in (self.client_ns, self.server_ns):
                self.ip("netns", "add", ns)
                self.made.append(ns)
            self.ip("link", "add", f"{tag}c", "type", "veth", "peer", "name", f"{tag}s")
            for ns, end, address in ((self.client_ns, f"{tag}c", CLIENT_ADDRESS),
                                     (self.server_ns, f"{tag}s", SERVER_ADDRESS)):
                self.ip("link", "set", end, "netns", ns)
                self.inside(ns, "ip", "link", "set", "lo", "up")
                self.inside(ns, "ip", "link", "set", end, "mtu", str(MTU), "up")
                self.inside(ns, "ip", "address", "add", f"{address}/30", "dev", end)
                self.inside(ns, "tc", "qdisc", "add", "dev", end, "root", "tbf", "rate", RATE,
                            "burst", "32kb", "latency", "50ms")
        except subprocess.CalledProcessError as error:
            self.close()
            raise RuntimeError(error.stderr.decode(errors="replace").strip() or str(error))

    @staticmethod
    def ip(*args):
        subprocess.run(["ip", *args], check=True, capture_output=True)

    @staticmethod
    def inside(ns, *command):
        subprocess.run(["ip", "netns", "exec", ns, *command], check=True, capture_output=True)

    def client(self):
        return ["ip", "netns", "exec", self.client_ns]

    def server(self):
        return ["ip", "netns", "exec", self.server_ns]

    def close(self):
        # The veth pair goes with its namespaces.
        for ns in self.made:
            subprocess.run(["ip", "netns", "delete", ns], capture_output=True)
        self.made = []


class Proxy:
    """wan_bench.py --proxy in the servers' namespace, in front of a server on its loopback."""

    def __init__(self, link, target_url, log):
        port = int(target_url.split(":")[2].split("/")[0])
        self.path = "/" + target_url.split("/", 3)[3] if target_url.count("/") >= 3 else "/"
        self.log = open(log, "ab")
        self.process = subprocess.Popen(
            [*link.server(), sys.executable, os.path.abspath(__file__), "--proxy",
             SERVER_ADDRESS, str(port)], stdout=subprocess.PIPE, stderr=self.log)
        line = self.process.stdout.readline().decode().strip()
        if not line.startswith("listening on "):
            self.stop()
            ub.fail(f"the delaying proxy did not start (see {log})")
        self.url = f"http://{SERVER_ADDRESS}:{line.split()[-1]}{self.path}"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
        self.log.close()


# --- the measurement -----------------------------------------------------------------------

CASES = {
    "updater plain x4": ("updater plain", "4"),
    "updater plain x1": ("updater plain", "1"),
    "updater packed x4": ("updater packed", "4"),
}


def measure(link, work, tools, args):
    pools = ub.Pools(random.Random(ub.SEED))
    release, client, changed = ub.make_release(work, pools, args, tools)
    names = [name for name, _, _ in changed]
    resources = os.path.join(work, "resources.xml")
    with open(resources, "w", encoding="utf-8") as out:
        out.write(ub.RESOURCE_LIST)
    target = os.path.join(work, "program")
    appserver = ub.Server([*link.server(), tools["appserver"], "--release", release, "--port", "0",
                           "--resource-list", resources,
                           "--log", os.path.join(work, "appserver.log")],
                          os.path.join(work, "appserver.err"))
    static = ub.Server([*link.server(), tools["static_server"], release],
                       os.path.join(work, "static.err"))
    proxies = []
    peaks = {}
    try:
        proxies = [Proxy(link, appserver.url, os.path.join(work, "proxy-app.err")),
                   Proxy(link, static.url, os.path.join(work, "proxy-static.err"))]
        remote_app, remote_static = proxies

        def update(case):
            mode, parallel = CASES[case]
            seconds, peak = ub.run_updater(mode, client, target, remote_app, work, tools,
                                           http_keys={"ParallelFiles": parallel},
                                           prefix=link.client())
            peaks[case] = max(peak, peaks.get(case, 0.0))
            return seconds

        update("updater plain x4")
        ub.check_target(release, target, names, "updater plain x4 (untimed first run)")
        commands = {case: (lambda case=case: update(case)) for case in CASES}
        commands["curl"] = lambda: ub.run_curl(False, client, target, changed, remote_static.url,
                                               work, prefix=link.client())
        times = {name: [] for name in commands}
        for index in range(args.runs):
            order = list(commands) if index % 2 == 0 else list(reversed(commands))
            for name in order:
                times[name].append(commands[name]())
                ub.check_target(release, target, names, name)
    finally:
        for proxy in proxies:
            proxy.stop()
        appserver.stop()
        static.stop()

    total = sum(size for _, size, _ in changed)
    pieces = sum(max(1, -(-size // ub.PIECE)) for _, size, _ in changed)
    print(f"wide-area link: {RATE} each way, {2 * ONE_WAY_DELAY * 1000:.0f} ms round trip; "
          f"{len(changed)} changed files, {total / (1 << 20):.1f} MiB in {pieces} pieces; "
          f"{args.runs} runs, medians")
    curl = statistics.median(times["curl"])
    for name, values in times.items():
        median = statistics.median(values)
        print(f"  {name:18s} median {median:7.2f} s   min {min(values):7.2f}   "
              f"max {max(values):7.2f}   {total * 8 / 1e6 / median:6.1f} Mbit/s   "
              f"/ curl {median / curl:5.2f}")
    ratio = statistics.median(times["updater plain x4"]) / curl
    print(f"  goal: updater plain x4 within {GOAL} x curl: {ratio:.2f} "
          f"({'met' if ratio <= GOAL else 'NOT MET'})")
    within = True
    for case, peak in peaks.items():
        if case.endswith("x4"):
            within = within and peak < ub.PEAK_LIMIT_MIB
            print(f"  {case:18s} peak RSS {peak:6.1f} MiB (limit {ub.PEAK_LIMIT_MIB} MiB)")
    return within


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tools")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--files", type=int, default=300)
    parser.add_argument("--mib", type=int, default=50)
    parser.add_argument("--work", default=os.environ.get("TMPDIR") or "/tmp")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--proxy", nargs=2, metavar=("HOST", "PORT"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.proxy:
        asyncio.run(serve_proxy(args.proxy[0], int(args.proxy[1])))
        return
    if not args.tools:
        parser.error("--tools is required")
    if os.geteuid() != 0:
        say("skipped: making the network namespaces of the emulated link needs root")
        return
    for program in ("ip", "tc", "curl"):
        if shutil.which(program) is None:
            say(f"skipped: {program} is missing (scripts/packages.txt lists it)")
            return
    tools = ub.read_tools(args.tools)
    try:
        link = Link()
    except RuntimeError as error:
        say(f"skipped: the emulated link cannot be made here ({error})")
        return
    work = tempfile.mkdtemp(prefix="xel2-wan-bench-", dir=args.work)
    try:
        load = os.getloadavg()[0]
        within = measure(link, work, tools, args)
        ub.report_load(load)
    finally:
        link.close()
        ub.end_work(work, args.keep)
    sys.exit(0 if within else 1)


if __name__ == "__main__":
    main()
