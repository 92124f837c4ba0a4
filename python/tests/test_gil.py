"""Every computation runs without the GIL: while one runs on a thread, the
interpreter keeps running Python on another."""

import socket
import threading
import time

import numpy as np
import pytest

import qel


def walk(n, seed):
    """A chain-like random walk of C-alpha steps of 3.8 A."""
    rng = np.random.default_rng(seed)
    steps = rng.normal(size=(n, 3))
    steps *= 3.8 / np.linalg.norm(steps, axis=1)[:, None]
    return qel.Chain(np.cumsum(steps, axis=0), "A" * n, name="walk%d" % seed)


def pdb_text(chain):
    lines = ["ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C"
             % (k % 100000, k % 10000, x, y, z) for k, (x, y, z) in enumerate(chain.ca, 1)]
    return ("\n".join(lines) + "\nEND\n").encode()


class SlowDaemon:
    """Answers a search after a delay: the wait is in the module, without the GIL."""

    def __init__(self, delay):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, args=(delay,), daemon=True).start()

    def serve(self, delay):
        connection, _ = self.listener.accept()
        with connection:
            connection.recv(1 << 20)
            time.sleep(delay)
            connection.sendall(b"\0" * 80)


def longest_pause(call):
    """How long the call took on another thread, and the longest stretch in
    which this thread could not run meanwhile."""
    done = threading.Event()
    times = {}

    def work():
        started = time.perf_counter()
        try:
            call()
        except BaseException as error:  # noqa: B902 - told to the test below
            times["error"] = error
        finally:
            times["call"] = time.perf_counter() - started
            done.set()

    thread = threading.Thread(target=work)
    last = time.perf_counter()
    pause = 0.0
    thread.start()
    while not done.is_set():
        now = time.perf_counter()
        pause = max(pause, now - last)
        last = now
    thread.join()
    if "error" in times:
        raise times["error"]
    return times["call"], pause


big = {}


def setup_module():
    big["a"], big["b"] = walk(7000, 1), walk(4900, 2)
    big["c"], big["d"] = walk(2000, 4), walk(1900, 5)
    big["chains"] = [walk(300, seed) for seed in range(100)]
    big["text"] = pdb_text(walk(500000, 3))


CALLS = {
    "compare": lambda: qel.compare(big["a"], big["b"]),
    "refine": lambda: qel.refine(big["c"], big["d"]),
    "all_pairs": lambda: qel.all_pairs(big["chains"], threads=1),
    "read_chain": lambda: qel.read_chain(big["text"]),
    "search": lambda: qel.search(big["chains"][:3], big["chains"], top=50, threads=1),
}


@pytest.mark.parametrize("name", list(CALLS) + ["daemon"])
def test_the_interpreter_runs_during_the_call(name):
    if name == "daemon":
        daemon = SlowDaemon(0.5)
        client = qel.Client(port=daemon.port)
        call = lambda: client.search(big["b"], n=10)  # noqa: E731
    else:
        call = CALLS[name]
    duration, pause = longest_pause(call)
    assert duration > 0.05, "too quick to tell"
    # Holding the GIL, the call would stop this thread for all its length.
    assert pause < duration / 2, (duration, pause)
