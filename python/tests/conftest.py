"""Shared fixtures: the source tree's structures and the built programs.

ctest gives QEL_SOURCE_DIR and QEL_PROGRAM_<name> (tests/python/CMakeLists.txt)."""

import glob
import os
import socket
import subprocess
import time

import pytest

SOURCE = os.environ.get("QEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = sorted(glob.glob(os.path.join(SOURCE, "examples", "*.pdb")))
TWINS = os.path.join(SOURCE, "tests", "structure", "twins")
FIXTURES = os.path.join(SOURCE, "tests", "structure", "data")
SHARED = os.path.join(SOURCE, "..", "shared")
GLOBINS = sorted(glob.glob(os.path.join(SHARED, "pdb-globins", "pdb", "*")))
METHODS = ("-nw1", "-nw2", "-sw1", "-sw2")


def program(name):
    """The built program, or the test is skipped when this build has none."""
    path = os.environ.get("QEL_PROGRAM_" + name)
    if not path or not os.path.exists(path):
        pytest.skip(name + " is not built")
    return path


def run(name, *args, cwd=None):
    """Standard output of a program that must succeed."""
    done = subprocess.run([program(name), *args], capture_output=True, text=True, cwd=cwd)
    assert done.returncode == 0, done.stderr + done.stdout
    return done.stdout


def as_text(rows):
    """Rows as the programs' TSV shows them: numbers in six digits, None empty."""
    def text(value):
        if value is None:
            return ""
        if isinstance(value, float):
            return "%g" % value
        return str(value)
    return [{key: text(value) for key, value in row.items()} for row in rows]


def globins():
    if len(GLOBINS) < 20:
        pytest.skip("the shared globins are not beside the source tree")
    return GLOBINS


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


class Daemon:
    """qelSrv in the foreground on a free port, serving directory."""

    def __init__(self, directory):
        self.port = free_port()
        self.stderr = open(os.path.join(directory, "stderr.txt"), "w")
        self.process = subprocess.Popen(
            [program("qelSrv"), "--dir", directory, "--port", str(self.port), "--address", "127.0.0.1", "--foreground"],
            stdout=subprocess.DEVNULL, stderr=self.stderr, stdin=subprocess.DEVNULL)
        for _ in range(600):
            if self.process.poll() is not None:
                break
            if listening(self.port):
                return
            time.sleep(0.1)
        self.stop()
        raise RuntimeError("qelSrv did not start: " + open(os.path.join(directory, "stderr.txt")).read())

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.stderr.close()


@pytest.fixture(scope="session")
def example_database(tmp_path_factory):
    """The search database of the examples (qelMkDB), its names file beside it."""
    directory = tmp_path_factory.mktemp("srv")
    run("qelMkDB", "-q", "--srvdb", str(directory / "qel-sw.db"), *EXAMPLES)
    return directory


@pytest.fixture(scope="session")
def daemon(example_database):
    served = Daemon(str(example_database))
    yield served
    served.stop()
