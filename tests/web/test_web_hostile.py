"""qelWeb under hostile clients, against the real qelSrv: every valid search is
still answered promptly and correctly, and each attack gets a clear answer
without holding a worker, memory or the process."""
import gzip
import os
import shutil
import signal
import socket
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_fixture  # noqa: E402
from web_fixture import peak_kib, request, search, threads_busy, with_coordinate  # noqa: E402

web_fixture.enter_private_network()

ENV = os.environ
EXAMPLES = ENV["QEL_EXAMPLES"]


def example(name):
    with open(os.path.join(EXAMPLES, name), "rb") as f:
        return f.read()


def setUpModule():
    global work, srv, names, daemon
    work = tempfile.mkdtemp(prefix="qel-web-hostile-")
    srv = os.path.join(work, "srv")
    web_fixture.build_database(ENV["QEL_MKDB"], srv, [EXAMPLES])
    names = os.path.join(srv, "qel-sw.db.names")
    daemon = web_fixture.Daemon(ENV["QEL_SRV"], srv, ENV["QEL_KERNEL"])


def tearDownModule():
    daemon.stop()
    shutil.rmtree(work, ignore_errors=True)


def serve(*options):
    return web_fixture.WebServer(ENV["QEL_WEB"], names, "--daemon-port", str(daemon.port), *options)


def address(url):
    host, port = url.split("//")[1].split(":")
    return host, int(port)


def answer_of(sock):
    """What the server answered on sock, b"" when it closed or reset it."""
    try:
        return sock.recv(65536)
    except OSError:
        return b""


def raw_exchange(url, data, seconds=10):
    """Sends bytes on a connection of their own; what came back before the close."""
    with socket.create_connection(address(url), timeout=seconds) as s:
        try:
            s.sendall(data)
        except OSError:
            pass
        reply = b""
        try:
            while True:
                piece = s.recv(65536)
                if not piece:
                    break
                reply += piece
        except OSError:
            pass
        return reply


class BadInput(unittest.TestCase):
    def test_coordinates_not_finite_or_huge_are_refused_at_reading(self):
        server = serve()
        try:
            for value in ("nan", "inf", "-inf", "1.0e38", "-10000.1"):
                for flags in ({}, {"align": 1}, {"refine": 1}):
                    with self.subTest(value=value, flags=flags):
                        start = time.time()
                        status, body = search(server.url, with_coordinate(example("1sp1.pdb"), value), **flags)
                        self.assertEqual(status, 400, body)
                        self.assertIn("coordinates must be finite and within 10000", body["error"])
                        self.assertLess(time.time() - start, 5)
            status, body = search(server.url, with_coordinate(example("1sp1.pdb"), "9999.0"), hits=1, refine=1)
            self.assertEqual(status, 200, body)
            self.assertEqual(threads_busy(server.process.pid), 0)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_many_data_blocks_read_in_linear_time(self):
        blocks = b"".join(b"data_b%d\n_x.y %d\n" % (k, k) for k in range(400000))
        with open(os.path.join(ENV["QEL_SOURCE"], "tests", "structure", "data", "fab_1a0q.cif"), "rb") as f:
            cif = f.read()
        server = serve("--max-upload", str(16 << 20))
        try:
            start = time.time()
            status, body = search(server.url, cif + blocks, hits=1, chain="H")
            self.assertEqual(status, 200, body)
            self.assertEqual(body["query"]["format"], "mmcif")
            self.assertLess(time.time() - start, 3)
        finally:
            server.stop()


class Uploads(unittest.TestCase):
    def test_bodies_beyond_the_limit_are_refused_while_read(self):
        server = serve("--max-upload", str(1 << 20))
        pid = server.process.pid
        try:
            before = peak_kib(pid)
            head = ("POST /api/search HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
                    "Transfer-Encoding: chunked\r\n\r\n").encode()
            chunk = b"%x\r\n%s\r\n" % (1 << 16, b"A" * (1 << 16))

            def flood():
                with socket.create_connection(address(server.url), timeout=20) as s:
                    s.sendall(head)
                    sent = 0
                    try:
                        while sent < (200 << 20):
                            s.sendall(chunk)
                            sent += len(chunk)
                    except OSError:
                        pass
                    return sent, answer_of(s)
            results = []
            threads = [threading.Thread(target=lambda: results.append(flood())) for _ in range(4)]
            start = time.time()
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertLess(time.time() - start, 20)
            for sent, reply in results:
                self.assertLess(sent, 100 << 20)
                self.assertIn(b" 413 ", reply.split(b"\r\n")[0] if reply else b"reset")
            # Declared too large: refused before the body is sent.
            reply = raw_exchange(server.url, b"POST /api/search HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                             b"Content-Length: 1000000000\r\n\r\n")
            self.assertTrue(reply.startswith(b"HTTP/1.1 413 "), reply[:80])
            self.assertIn(b'"error"', reply)
            self.assertLess(peak_kib(pid) - before, 40 << 10)
            status, body = search(server.url, example("bpti.pdb"), hits=1)
            self.assertEqual((status, body["hits"][0]["file"]), (200, "bpti.pdb"))
        finally:
            self.assertEqual(server.stop(), 0)

    def test_gzip_bombs_are_refused_without_their_text(self):
        server = serve("--max-upload", str(16 << 20))
        pid = server.process.pid
        bomb = gzip.compress(example("bpti.pdb") + b" " * (256 << 20), 9)
        try:
            before = peak_kib(pid)
            errors = []

            def one():
                status, body = search(server.url, bomb)
                errors.append((status, body["error"]))
            threads = [threading.Thread(target=one) for _ in range(8)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            for status, error in errors:
                self.assertEqual(status, 413)
                self.assertIn("more than 64 MiB of text", error)
            self.assertLess(peak_kib(pid) - before, 64 << 10)
        finally:
            server.stop()


class Connections(unittest.TestCase):
    def test_slow_and_idle_clients_hold_up_no_one(self):
        server = serve("--threads", "4")
        held = []
        try:
            host, port = address(server.url)
            for _ in range(16):  # idle kept-alive connections, after one request each
                s = socket.create_connection((host, port))
                s.sendall(b"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                s.recv(65536)
                held.append(s)
            drippers = []
            for _ in range(16):
                s = socket.create_connection((host, port))
                s.sendall(b"POST /api/search HTTP/1.1\r\nHost: 1")
                drippers.append(s)
            stop = threading.Event()

            def drip():
                while not stop.wait(0.5):
                    for s in drippers:
                        try:
                            s.send(b"2")
                        except OSError:
                            pass
            threading.Thread(target=drip, daemon=True).start()
            for _ in range(5):
                start = time.time()
                status, _, _ = request(server.url + "/api/health", timeout=10)
                self.assertEqual(status, 200)
                self.assertLess(time.time() - start, 1.0)
                status, body = search(server.url, example("1sp1.pdb"), hits=1)
                self.assertEqual((status, body["hits"][0]["file"]), (200, "1sp1.pdb"))
            stop.set()
            held.extend(drippers)
        finally:
            for s in held:
                s.close()
            server.stop()

    def test_drippers_are_dropped_at_the_read_deadline(self):
        server = serve("--read-seconds", "2", "--idle-seconds", "1")
        try:
            host, port = address(server.url)
            s = socket.create_connection((host, port), timeout=10)
            start = time.time()
            s.sendall(b"GET /api/health HTTP/1.1\r\n")
            try:
                while time.time() - start < 8:
                    s.send(b"X-A: b\r\n")
                    time.sleep(0.2)
            except OSError:
                pass
            reply = answer_of(s)
            self.assertLess(time.time() - start, 5)
            self.assertTrue(reply == b"" or reply.startswith(b"HTTP/1.1 408 "), reply[:60])
            s.close()
            idle = socket.create_connection((host, port), timeout=10)
            idle.sendall(b"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            first = idle.recv(65536)
            self.assertTrue(first.startswith(b"HTTP/1.1 200"))
            start = time.time()
            self.assertEqual(idle.recv(65536), b"")  # closed after the idle limit
            self.assertLess(time.time() - start, 3)
            idle.close()
        finally:
            server.stop()


class Headers(unittest.TestCase):
    def test_host_is_checked_and_answers_say_what_they_are(self):
        server = serve("--allow-host", "qel.example.org")
        try:
            host, port = address(server.url)
            for name, allowed in (("127.0.0.1:%d" % port, True), ("localhost:%d" % port, True),
                                  ("qel.example.org", True), ("[::1]:%d" % port, True),
                                  ("rebinding.example.com:%d" % port, False), ("", False)):
                with self.subTest(name):
                    reply = raw_exchange(server.url, ("GET /api/health HTTP/1.1\r\nHost: %s\r\n"
                                                      "Connection: close\r\n\r\n" % name).encode())
                    status = int(reply.split(b" ", 2)[1])
                    self.assertEqual(status == 403, not allowed, reply[:200])
            for path in ("/", "/app.js", "/api/health", "/api/entries/99", "/nothing"):
                with self.subTest(path):
                    _, headers, _ = request(server.url + path)
                    self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
                    self.assertIn("default-src 'self'", headers["Content-Security-Policy"])
        finally:
            server.stop()

    def test_errors_show_no_server_paths(self):
        moved = os.path.join(work, "hidden")
        os.makedirs(moved, exist_ok=True)
        with open(names) as f:
            lines = f.readlines()
        lines[0] = os.path.join(moved, "gone.pdb") + lines[0][lines[0].index("\t"):]
        path = os.path.join(moved, "qel-sw.db.names")
        with open(path, "w") as f:
            f.writelines(lines)
        server = web_fixture.WebServer(ENV["QEL_WEB"], path, "--daemon-port", str(daemon.port),
                                       "--lib", os.path.join(moved, "nolib"), "--db", os.path.join(srv, "qel-sw.db"))
        try:
            for url in ("/api/entries/0", "/api/entries/0/chain", "/lib/3Dmol-min.js"):
                with self.subTest(url):
                    status, _, body = request(server.url + url)
                    self.assertEqual(status, 404)
                    self.assertNotIn(moved.encode(), body)
                    self.assertNotIn(work.encode(), body)
        finally:
            server.stop()


class Lifecycle(unittest.TestCase):
    def test_sighup_reads_the_names_again_and_sigterm_stops_at_once(self):
        copy = os.path.join(work, "copy")
        shutil.copytree(srv, copy, ignore=shutil.ignore_patterns("qel.*"))
        server = web_fixture.WebServer(ENV["QEL_WEB"], os.path.join(copy, "qel-sw.db.names"),
                                       "--daemon-port", str(daemon.port))
        try:
            os.kill(server.process.pid, signal.SIGHUP)
            deadline = time.time() + 10
            while "SIGHUP" not in server.errors() and time.time() < deadline:
                time.sleep(0.05)
            self.assertIn("SIGHUP: read", server.errors())
            self.assertIsNone(server.process.poll())
            status, body = search(server.url, example("bpti.pdb"), hits=1)
            self.assertEqual(status, 200, body)
            # SIGTERM with a request in the middle of its work.
            thread = threading.Thread(target=lambda: search(server.url, example("1hpv.pdb"), hits=6, refine=1))
            thread.start()
            time.sleep(0.05)
            start = time.time()
            server.process.send_signal(signal.SIGTERM)
            self.assertEqual(server.process.wait(5), 0)
            self.assertLess(time.time() - start, 2.5)
            thread.join()
        finally:
            server.stop()

    def test_a_request_past_its_budget_answers_503(self):
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        server = web_fixture.WebServer(ENV["QEL_WEB"], names, "--daemon-port", str(silent.getsockname()[1]),
                                       "--budget", "2")
        try:
            start = time.time()
            status, body = search(server.url, example("bpti.pdb"))
            self.assertEqual(status, 503, body)
            self.assertIn("time budget of 2 s", body["error"])
            self.assertLess(time.time() - start, 4)
        finally:
            server.stop()
            silent.close()


if __name__ == "__main__":
    unittest.main()
