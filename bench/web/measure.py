#!/usr/bin/env python3
"""Times a 300-residue search through qelWeb on a 20,000-member database.

Side by side, in one run, fastest of the repeats each: the daemon's own
round trip (a raw client), the API search (the server's total and its
daemon exchange), and upload to rendered table in headless Chromium.
Usage: bench/web/measure.py BUILD_DIR [--count N] [--repeats R]
"""
import argparse
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(root, "tests", "web"))
import web_fixture  # noqa: E402

web_fixture.enter_private_network()


def raw_round_trip(port, points, count):
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=120) as s:
        s.sendall(struct.pack("<IIi", count, len(points), 0) + b"".join(struct.pack("<fff", *p) for p in points))
        got = 0
        while got < 8 * count:
            chunk = s.recv(1 << 20)
            if not chunk:
                break
            got += len(chunk)
    return (time.perf_counter() - start) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--count", type=int, default=20000)
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()
    b = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="qel-bench-web-")
    daemon = web = browser = None
    try:
        chains = os.path.join(work, "chains")
        subprocess.run([sys.executable, os.path.join(root, "bench", "tools", "generate_chains.py"), chains,
                        "--count", str(args.count), "--min-length", "100", "--max-length", "500"], check=True)
        query = os.path.join(work, "query.pdb")
        subprocess.run([sys.executable, os.path.join(root, "bench", "tools", "generate_chains.py"),
                        os.path.join(work, "q"), "--count", "1", "--min-length", "300", "--max-length", "300",
                        "--seed", "7"], check=True)
        shutil.copy(os.path.join(work, "q", "chain000000.pdb"), query)
        srv = os.path.join(work, "srv")
        web_fixture.build_database(os.path.join(b, "mkdb", "qelMkDB"), srv, [chains])
        daemon = web_fixture.Daemon(os.path.join(b, "daemon", "qelSrv"), srv, os.path.join(root, "engine", "QEL.cl"))
        web = web_fixture.WebServer(os.path.join(b, "web", "qelWeb"), os.path.join(srv, "qel-sw.db.names"),
                                    "--daemon-port", str(daemon.port))
        content = open(query, "rb").read()
        status, body = web_fixture.search(web.url, content, hits=10)
        assert status == 200, body
        points = body["query"]["ca"]
        assert len(points) == 300

        rows = {}

        def keep(name, value):
            rows.setdefault(name, []).append(value)

        for _ in range(args.repeats):
            keep("daemon round trip, 10 records (raw client)", raw_round_trip(daemon.port, points, 10))
            keep("daemon round trip, %d records (raw client)" % args.count,
                 raw_round_trip(daemon.port, points, args.count))
            for distribution in (0, 1):
                start = time.perf_counter()
                status, body = web_fixture.search(web.url, content, hits=10, distribution=distribution)
                client = (time.perf_counter() - start) * 1000
                assert status == 200, body
                t = body["timing"]
                label = "with distribution (%d records)" % args.count if distribution else "10 records"
                keep("API search, %s: client" % label, client)
                keep("API search, %s: server total" % label, t["total_ms"])
                keep("API search, %s: server's daemon exchange" % label, t["daemon_ms"])
                keep("API search, %s: server's own share" % label, t["total_ms"] - t["daemon_ms"])
            for flag in ("align", "refine"):
                status, body = web_fixture.search(web.url, content, hits=10, distribution=0, **{flag: 1})
                assert status == 200, body
                keep("API search, 10 hits %s: server's daemon exchange" % flag, body["timing"]["daemon_ms"])
                keep("API search, 10 hits %s: reading and comparing the 10 hits" % flag, body["timing"]["align_ms"])

        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import WebDriverWait
        profile = tempfile.mkdtemp(prefix="qel-chromium-", dir=work)
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium")
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + profile):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        browser = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
        for _ in range(args.repeats):
            browser.get(web.url + "/")
            browser.execute_script("delete document.body.dataset.renderedMs")
            browser.find_element(By.ID, "file-input").send_keys(query)
            browser.find_element(By.ID, "search-button").click()
            WebDriverWait(browser, 120).until(lambda d: d.execute_script("return document.body.dataset.renderedMs"))
            keep("page: upload to rendered table (10 hits, distribution)",
                 float(browser.execute_script("return document.body.dataset.renderedMs")))
        print("%-72s %10s %10s" % ("300-residue query, %d-member database" % args.count, "min ms", "median ms"))
        for name, values in rows.items():
            values.sort()
            print("%-72s %10.2f %10.2f" % (name, values[0], values[len(values) // 2]))
    finally:
        if browser:
            browser.quit()
        if web:
            web.stop()
        if daemon:
            daemon.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
