#!/usr/bin/env python3
"""Loads xel2-appserver over loopback as many updaters would, and reports how it holds.

Two runs against one server over a release of a few MB:
  1. CLIENTS simulated updaters at once, each on its own kept-alive connection: login as
     "nobody", compare_files with an empty client folder, then every file piece by piece
     (get_file, max_size 100000, offset by offset until finished), each piece checked for its
     part_size and each file for its CRC, as the updater does. Reported: requests per second,
     errors (must be 0), the slowest client, the server's peak memory (VmHWM) and peak thread
     count.
  2. SLOW sockets that send half a request and then a byte now and then (reconnecting when the
     server cuts them off), held while NORMAL updaters run; the normal ones must all finish.
     Reported: their times and how often the server cut a slow socket off.

The simulated clients speak the binary job_process form of the updater (task as the body,
packed as "gzipv2" when longer than 8192 bytes, headers method and sessionid, zip_result="1").
They run in several processes, so that the load generator's interpreter is not what limits.
Every connection goes to 127.0.0.1; every loop is bounded in time. Exits non-zero when a client
fails or a normal client does not finish.
"""

import argparse
import binascii
import concurrent.futures
import gzip
import hashlib
import http.client
import os
import random
import selectors
import shutil
import socket
import sys
import tempfile
import threading
import time
import update_bench
import xml.etree.ElementTree as ET
import zlib

PACK_THRESHOLD = 8192
PIECE = 100000
TRUST_ATTRIBUTES = ("action", "ID", "VERSION", "DOCUMENT_ID", "DOCUMENTCLASS_ID", "ref_name")
RESOURCE_LIST = (
    '<RESOURCELIST><RESOURCE>'
    '<RESOURCE NAME="UPDATER" REQUIRED="1"><ITEM><ITEM PATH="UPDATER.EXE"/></ITEM></RESOURCE>'
    '<RESOURCE NAME="CLIENT" REQUIRED="1"><ITEM><ITEM PATH="*.BPL"/><ITEM PATH="bin\\*.dll"/>'
    "</ITEM></RESOURCE></RESOURCE></RESOURCELIST>"
)


class ClientError(Exception):
    pass


# --- the protocol ---------------------------------------------------------------------------


def task_text(tag, attributes, inner=""):
    """The task element signed as the client's job layer signs it."""
    trust = tag + "".join(attributes.get(name, "") for name in TRUST_ATTRIBUTES)
    signed = dict(attributes, TRUST_CODE=hashlib.md5(trust.encode()).hexdigest(), zip_result="1")
    element = ET.Element(tag, signed)
    text = ET.tostring(element, encoding="unicode")
    if inner:
        text = text[: -len(" />")] + ">" + inner + f"</{tag}>"
    return text


def base64_bytes(text):
    return binascii.a2b_base64("".join(text.split()))


def packed(data):
    if len(data) <= PACK_THRESHOLD:
        return data
    return b"gzipv2" + gzip.compress(data, compresslevel=1, mtime=0)


def unpacked(body):
    if not body.startswith(b"gzipv2"):
        return body
    return gzip.decompress(body[6:]).rstrip(bytes(range(33)))


class Session:
    """One simulated updater: one kept-alive connection, one session."""

    def __init__(self, port, timeout):
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        self.session = "0"
        self.requests = 0

    def close(self):
        self.connection.close()

    def execute(self, task):
        body = packed(task.encode())
        headers = {
            "Content-Type": "application/octet-stream",
            "method": "job_process",
            "sessionid": self.session,
        }
        self.connection.request("POST", "/", body=body, headers=headers)
        response = self.connection.getresponse()
        answer = response.read()
        self.requests += 1
        if response.status != 200:
            raise ClientError(f"HTTP {response.status}")
        text = unpacked(answer).decode("utf-8")
        if text.startswith("error:") or text.startswith("XEL-"):
            raise ClientError(text[:200])
        return ET.fromstring(text)

    def login(self):
        root = self.execute(task_text("SESSIONPROVIDER", {
            "action": "authentication", "LOGIN": "nobody",
            "PASSWORD": "ver3:" + hashlib.md5(b"").hexdigest().upper(),
            "BUDGET_ID": "0", "CURDATE": "2024-05-17"}))
        self.session = root.get("SESSION_ID", "0")
        if self.session == "0":
            raise ClientError("no session")

    def compare_files(self):
        inner = '<FILE/><RESOURCE><RESOURCE NAME="UPDATER"/><RESOURCE NAME="CLIENT"/></RESOURCE>'
        root = self.execute(task_text("CLIENTUPDATE", {"action": "compare_files"}, inner))
        return [(f.get("NAME"), int(f.get("SIZE", "0")), int(f.get("CRC", "0")))
                for f in root.iter("FILE") if f.get("action") == "copy"]

    def fetch(self, name, size, crc):
        data = bytearray()
        finished = False
        while not finished:
            root = self.execute(task_text("CLIENTUPDATE", {
                "action": "get_file", "file_name": name, "max_size": str(PIECE),
                "offset": str(len(data))}))
            piece = base64_bytes(root.find("FILE").text or "")
            if int(root.get("part_size", "-1")) != len(piece):
                raise ClientError(f"{name}: part_size differs from the piece")
            data += piece
            finished = root.get("finished", "").lower() in ("true", "1")
            if len(data) > size:
                raise ClientError(f"{name}: more bytes than its size")
        if len(data) != size or (crc and zlib.crc32(data) != crc):
            raise ClientError(f"{name}: wrong size or CRC")

    def update(self):
        self.login()
        files = self.compare_files()
        if not files:
            raise ClientError("compare_files asked for no file")
        for name, size, crc in files:
            self.fetch(name, size, crc)


def one_update(port, timeout):
    """(requests, error text or None, seconds) of one simulated update."""
    session = Session(port, timeout)
    start = time.monotonic()
    try:
        session.update()
        error = None
    except Exception as e:  # every failure of a client is counted, none ends the run
        error = f"{type(e).__name__}: {e}"
    finally:
        session.close()
    return session.requests, error, time.monotonic() - start


def updates_in_process(port, count, timeout):
    """count updates at once on threads of this process."""
    results = [None] * count
    barrier = threading.Barrier(count)

    def run(i):
        barrier.wait()
        results[i] = one_update(port, timeout)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def concurrent_updates(port, clients, processes, timeout):
    shares = [clients // processes + (1 if i < clients % processes else 0) for i in range(processes)]
    with concurrent.futures.ProcessPoolExecutor(max_workers=processes) as pool:
        futures = [pool.submit(updates_in_process, port, share, timeout) for share in shares if share]
        results = []
        for future in futures:
            results.extend(future.result())
    return results


# --- slow sockets -------------------------------------------------------------------------------


class SlowSockets:
    """count sockets that each send half a request line and then one byte a second, for as long
    as the object runs; a socket the server cuts off is opened again."""

    def __init__(self, port, count):
        self.port = port
        self.count = count
        self.cut_off = 0
        self.refused = 0
        self.stop_event = threading.Event()
        self.thread = threading.Thread(target=self.run)

    def open_one(self, selector):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", self.port))
        selector.register(s, selectors.EVENT_READ)
        return s

    def run(self):
        selector = selectors.DefaultSelector()
        sockets = [self.open_one(selector) for _ in range(self.count)]
        time.sleep(0.2)
        for s in sockets:
            try:
                s.send(b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
            except OSError:
                pass
        next_byte = time.monotonic() + 1
        while not self.stop_event.is_set():
            for key, _ in selector.select(timeout=0.1):
                s = key.fileobj
                try:
                    answer = s.recv(4096)
                except OSError:
                    answer = b""
                if answer.startswith(b"HTTP/1.1 408"):
                    self.cut_off += 1
                elif answer.startswith(b"HTTP/1.1 503"):
                    self.refused += 1
                selector.unregister(s)
                s.close()
                sockets.remove(s)
                fresh = self.open_one(selector)
                sockets.append(fresh)
                try:
                    fresh.send(b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
                except OSError:
                    pass
            if time.monotonic() >= next_byte:
                next_byte += 1
                for s in sockets:
                    try:
                        s.send(b"s")
                    except OSError:
                        pass
        for s in sockets:
            s.close()

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop_event.set()
        self.thread.join()


# --- the server ---------------------------------------------------------------------------------


class WatchedServer(update_bench.Server):
    """xel2-appserver with its thread count sampled while it runs."""

    def __init__(self, command, log):
        super().__init__(command, log)
        self.port = int(self.url.rsplit(":", 1)[1].split("/", 1)[0])
        self.peak_threads = 0
        self.watching = threading.Event()
        self.watcher = threading.Thread(target=self.watch)
        self.watcher.start()

    def watch(self):
        while not self.watching.wait(0.05):
            try:
                with open(f"/proc/{self.process.pid}/status", encoding="ascii") as status:
                    for line in status:
                        if line.startswith("Threads:"):
                            self.peak_threads = max(self.peak_threads, int(line.split()[1]))
            except OSError:
                return

    def cpu_seconds(self):
        """User and system time the server has used so far."""
        with open(f"/proc/{self.process.pid}/stat", encoding="ascii") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        self.watching.set()
        self.watcher.join()
        super().stop()


def make_release(folder, megabytes, rnd):
    """UPDATER.EXE, a few .bpl files and bin/*.dll: about megabytes MB, half random, half text."""
    os.makedirs(os.path.join(folder, "bin"))
    sizes = {"UPDATER.EXE": 300_000, "core.bpl": 0, "forms.bpl": 0, "data.bpl": 0,
             "bin/net.dll": 150_000, "bin/zip.dll": 50_000, "bin/tiny.dll": 700}
    rest = megabytes * 1_000_000 - sum(sizes.values())
    for name in ("core.bpl", "forms.bpl", "data.bpl"):
        sizes[name] = rest // 3
    for i, (name, size) in enumerate(sizes.items()):
        if i % 2 == 0:
            data = rnd.randbytes(size)
        else:
            words = [b"procedure", b"begin", b"end;", b"TForm", b"inherited", b"\r\n"]
            data = b" ".join(rnd.choice(words) for _ in range(size // 6 + 1))[:size]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return sum(sizes.values())


def summary(name, results, seconds):
    requests = sum(r[0] for r in results)
    errors = [r[1] for r in results if r[1]]
    times = sorted(r[2] for r in results)
    print(f"{name}: {len(results)} clients, {requests} requests in {seconds:.1f} s = "
          f"{requests / seconds:.0f} requests/s, errors {len(errors)}, client time median "
          f"{times[len(times) // 2]:.2f} s, slowest {times[-1]:.2f} s")
    for error in sorted(set(errors))[:5]:
        print(f"  error: {error}")
    return len(errors)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--appserver", required=True, help="the xel2-appserver executable")
    parser.add_argument("--clients", type=int, default=200)
    parser.add_argument("--slow", type=int, default=200)
    parser.add_argument("--normal", type=int, default=10)
    parser.add_argument("--release-mb", type=int, default=3)
    parser.add_argument("--processes", type=int, default=4)
    parser.add_argument("--timeout", type=float, default=15.0,
                        help="seconds a client waits for one answer (default 15)")
    parser.add_argument("--server-arg", action="append", default=[],
                        help="one more argument for the server (repeatable)")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="xel2-server-load-")
    failures = 0
    try:
        release = os.path.join(work, "release")
        total = make_release(release, args.release_mb, random.Random(16))
        resources = os.path.join(work, "resources.xml")
        with open(resources, "w", encoding="utf-8") as f:
            f.write(RESOURCE_LIST)
        server = WatchedServer([args.appserver, "--release", release, "--resource-list", resources,
                                "--port", "0", "--log", os.path.join(work, "requests.log"),
                                *args.server_arg], os.path.join(work, "appserver.err"))
        try:
            print(f"release {total / 1e6:.1f} MB in 7 files; machine has {os.cpu_count()} cores, "
                  "shared with the load generator")
            start = time.monotonic()
            results = concurrent_updates(server.port, args.clients, args.processes, args.timeout)
            failures += summary("concurrent updates", results, time.monotonic() - start)
            print(f"server: peak memory (VmHWM) {server.peak_mib():.1f} MiB, "
                  f"peak threads {server.peak_threads}, CPU {server.cpu_seconds():.1f} s")

            with SlowSockets(server.port, args.slow) as slow:
                time.sleep(1.5)  # the slow sockets hold their connections first
                start = time.monotonic()
                normal = concurrent_updates(server.port, args.normal, min(args.processes, args.normal),
                                            args.timeout)
                seconds = time.monotonic() - start
            failures += summary(f"updates beside {args.slow} slow sockets", normal, seconds)
            print(f"slow sockets cut off by the server: {slow.cut_off}, refused: {slow.refused}")
            print(f"server: peak memory (VmHWM) {server.peak_mib():.1f} MiB, "
                  f"peak threads {server.peak_threads}, CPU {server.cpu_seconds():.1f} s")
        finally:
            server.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
