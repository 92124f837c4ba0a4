#!/usr/bin/env python3
"""Reliability benchmark of qelWeb in front of qelSrv.

Part 1: 1,000 hostile uploads (not-finite and huge coordinates, gzip bombs,
chunked floods, many-block mmCIF, slow headers, idle keep-alives) interleaved
with 200 valid searches. Each valid search must give the hits of its solo
run, within 2 s of its solo time; qelWeb's peak RSS must stay within 300 MB;
no thread may be busy after the run; SIGTERM must end qelWeb within 2 s.

Part 2: 10 rebuilds of the database (qelMkDB, then SIGHUP to the daemon)
under 300 concurrent searches: no answer may carry the names of another
database, and none may be refused with 409 once the new names file is in
place.

Usage: bench/web/hostile.py BUILD_DIR [--hostile N] [--valid N] [--rebuilds N] [--searchers N]
Run it with Debian's /usr/bin/python3 (as root it runs in a network
namespace of its own).
"""
import argparse
import concurrent.futures
import gzip
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(root, "tests", "web"))
import web_fixture  # noqa: E402
from web_fixture import peak_kib, search, threads_busy, with_coordinate  # noqa: E402

web_fixture.enter_private_network()

GLOBINS = os.path.join(root, "..", "shared", "pdb-globins", "pdb")


def address(url):
    host, port = url.split("//")[1].split(":")
    return host, int(port)


class Hostile:
    """The attacks, each one upload or connection; returns what it met."""

    def __init__(self, url, pdb, cif):
        self.url = url
        self.pdb = pdb
        self.bomb = gzip.compress(pdb + b" " * (1 << 30), 9)  # 1 GiB of text from about 1 MB
        self.blocks = cif + b"".join(b"data_b%d\n_x.y %d\n" % (k, k) for k in range(200000))

    def coordinates(self, k):
        value = ("nan", "inf", "-inf", "1.0e38", "-1e5")[k % 5]
        flags = ({}, {"align": 1}, {"refine": 1})[k % 3]
        return search(self.url, with_coordinate(self.pdb, value), timeout=60, **flags)[0]

    def gzip_bomb(self, k):
        return search(self.url, self.bomb, timeout=60)[0]

    def many_blocks(self, k):
        return search(self.url, self.blocks, timeout=60, hits=1)[0]

    def chunked_flood(self, k):
        head = (b"POST /api/search HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
                b"Transfer-Encoding: chunked\r\n\r\n")
        piece = b"%x\r\n%s\r\n" % (1 << 16, b"A" * (1 << 16))
        with socket.create_connection(address(self.url), timeout=30) as s:
            s.sendall(head)
            try:
                for _ in range((200 << 20) // len(piece)):
                    s.sendall(piece)
            except OSError:
                pass
            try:
                return int(s.recv(65536).split(b" ", 2)[1])
            except (OSError, IndexError, ValueError):
                return 0

    def slow_header(self, k):
        with socket.create_connection(address(self.url), timeout=60) as s:
            s.sendall(b"POST /api/search HTTP/1.1\r\n")
            try:
                for _ in range(20):
                    s.send(b"X")
                    time.sleep(0.5)
            except OSError:
                pass
        return 0

    def idle_keep_alive(self, k):
        with socket.create_connection(address(self.url), timeout=60) as s:
            s.sendall(b"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            s.recv(65536)
            time.sleep(8)
        return 0

    def kinds(self):
        return [self.coordinates, self.gzip_bomb, self.many_blocks, self.chunked_flood, self.slow_header,
                self.idle_keep_alive]


def start(build, work):
    mkdb = os.path.join(build, "mkdb", "qelMkDB")
    srv = os.path.join(work, "srv")
    web_fixture.build_database(mkdb, srv, [GLOBINS])
    daemon = web_fixture.Daemon(os.path.join(build, "daemon", "qelSrv"), srv,
                                os.path.join(root, "engine", "QEL.cl"))
    return mkdb, srv, daemon


def part_one(build, args, work):
    mkdb, srv, daemon = start(build, work)
    web = web_fixture.WebServer(os.path.join(build, "web", "qelWeb"), os.path.join(srv, "qel-sw.db.names"),
                                "--daemon-port", str(daemon.port))
    pid = web.process.pid
    try:
        files = sorted(os.listdir(GLOBINS))
        queries = [open(os.path.join(GLOBINS, f), "rb").read() for f in files]
        solo = {}
        for k, q in enumerate(queries):
            best = None
            for _ in range(3):
                t = time.perf_counter()
                status, body = search(web.url, q, hits=5)
                took = time.perf_counter() - t
                assert status == 200, body
                best = took if best is None else min(best, took)
            solo[k] = (best, [(h["index"], h["score"], h["name"]) for h in body["hits"]])
        with open(os.path.join(root, "tests", "structure", "data", "fab_1a0q.cif"), "rb") as f:
            cif = f.read()
        hostile = Hostile(web.url, queries[0], cif)
        kinds = hostile.kinds()
        plan = [("hostile", k) for k in range(args.hostile)] + [("valid", k) for k in range(args.valid)]
        random.Random(25).shuffle(plan)
        met = {}
        late, wrong, worst = 0, 0, 0.0
        lock = threading.Lock()

        def run(item):
            nonlocal late, wrong, worst
            what, k = item
            if what == "hostile":
                kind = kinds[k % len(kinds)]
                try:
                    status = kind(k)
                except OSError as e:
                    status = type(e).__name__
                with lock:
                    met.setdefault(kind.__name__, {}).setdefault(status, 0)
                    met[kind.__name__][status] += 1
                return
            q = k % len(queries)
            t = time.perf_counter()
            try:
                status, body = search(web.url, queries[q], hits=5, timeout=120)
            except OSError as e:
                status, body = type(e).__name__, {}
            took = time.perf_counter() - t
            hits = [(h["index"], h["score"], h["name"]) for h in body.get("hits", [])]
            with lock:
                worst = max(worst, took - solo[q][0])
                if status != 200 or hits != solo[q][1]:
                    wrong += 1
                elif took > solo[q][0] + 2.0:
                    late += 1

        started = time.perf_counter()
        with concurrent.futures.ThreadPoolExecutor(args.concurrency) as pool:
            list(pool.map(run, plan))
        elapsed = time.perf_counter() - started
        time.sleep(1.0)
        busy = threads_busy(pid)
        peak = peak_kib(pid)
        t = time.perf_counter()
        web.process.send_signal(signal.SIGTERM)
        status = web.process.wait(30)
        stop_s = time.perf_counter() - t
        print("part 1: %d hostile uploads and %d valid searches, %d at once, in %.1f s" %
              (args.hostile, args.valid, args.concurrency, elapsed))
        for kind, statuses in sorted(met.items()):
            print("  %-16s %s" % (kind, ", ".join("%s: %d" % (s or "closed", n)
                                                  for s, n in sorted(statuses.items(), key=str))))
        print("  valid searches: %d wrong, %d later than solo + 2 s (largest excess %.2f s)" % (wrong, late, worst))
        print("  qelWeb peak RSS %.1f MB, threads busy after the run %d, SIGTERM exit %.2f s (status %d)" %
              (peak / 1024.0, busy, stop_s, status))
        return wrong == 0 and late == 0 and peak <= 300 * 1024 and busy == 0 and stop_s <= 2.0 and status == 0
    finally:
        web.stop()
        daemon.stop()


def part_two(build, args, work):
    mkdb, srv, daemon = start(build, work)
    files = sorted(os.path.join(GLOBINS, f) for f in os.listdir(GLOBINS))
    names = os.path.join(srv, "qel-sw.db.names")
    web = web_fixture.WebServer(os.path.join(build, "web", "qelWeb"), names, "--daemon-port", str(daemon.port),
                                "--threads", "32", "--daemon-connections", "4")
    counts = {"answers": 0, "mislabelled": 0, "409 after names in place": 0, "409 before": 0, "other": 0}
    lock = threading.Lock()
    stop = threading.Event()
    names_in_place = threading.Event()
    names_in_place.set()
    queries = [(os.path.basename(f), open(f, "rb").read()) for f in files]

    def searcher(seed):
        r = random.Random(seed)
        while not stop.is_set():
            name, data = queries[r.randrange(len(queries))]
            in_place = names_in_place.is_set()
            try:
                status, body = search(web.url, data, hits=1, distribution=0, timeout=120)
            except OSError as e:
                status, body = type(e).__name__, {}
            with lock:
                if status == 200:
                    counts["answers"] += 1
                    # Every member finds itself first: a hit of another name is a wrong label.
                    if body["hits"][0]["file"] != name:
                        counts["mislabelled"] += 1
                elif status == 409:
                    counts["409 after names in place" if in_place else "409 before"] += 1
                else:
                    counts["other"] += 1

    threads = [threading.Thread(target=searcher, args=(s,)) for s in range(args.searchers)]
    for t in threads:
        t.start()
    try:
        for k in range(args.rebuilds):
            time.sleep(1.0)
            # Another order of the members each time: every index changes its name.
            order = files[:]
            random.Random(k).shuffle(order)
            names_in_place.clear()
            subprocess.run([mkdb, "-q", "--srvdb", os.path.join(srv, "qel-sw.db")] + order, check=True,
                           capture_output=True)
            names_in_place.set()
            reloads = open(os.path.join(srv, "qel.log")).read().count("Reload done")
            os.kill(daemon.pid, signal.SIGHUP)
            deadline = time.time() + 60
            while open(os.path.join(srv, "qel.log")).read().count("Reload done") <= reloads:
                if time.time() > deadline:
                    raise RuntimeError("no reload")
                time.sleep(0.05)
        time.sleep(1.0)
    finally:
        stop.set()
        for t in threads:
            t.join()
        web.stop()
        daemon.stop()
    print("part 2: %d rebuilds + SIGHUP under %d concurrent searches: %s" %
          (args.rebuilds, args.searchers, ", ".join("%s %d" % kv for kv in counts.items())))
    return counts["mislabelled"] == 0 and counts["409 after names in place"] == 0 and counts["other"] == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--hostile", type=int, default=1000)
    parser.add_argument("--valid", type=int, default=200)
    parser.add_argument("--concurrency", type=int, default=32)
    parser.add_argument("--rebuilds", type=int, default=10)
    parser.add_argument("--searchers", type=int, default=300)
    parser.add_argument("--part", type=int, default=0)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="qel-bench-hostile-")
    ok = True
    try:
        if args.part in (0, 1):
            ok = part_one(build, args, os.path.join(work, "one")) and ok
        if args.part in (0, 2):
            ok = part_two(build, args, os.path.join(work, "two")) and ok
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("goals met" if ok else "GOALS NOT MET")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
