"""The real qelSrv and qelWeb for the web tests.

Each daemon listens on a free port of its own. A test module calls
enter_private_network() first: as root it re-runs itself in a network
namespace of its own (loopback only), so that nothing outside is reachable
(the page must work without any network but the server's).
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import uuid


def enter_private_network():
    if os.environ.get("QEL_WEB_TEST_NETNS") == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    if os.geteuid() == 0 and shutil.which("unshare") and shutil.which("ip"):
        probe = subprocess.run(["unshare", "-n", "true"], capture_output=True)
        if probe.returncode == 0:
            env = dict(os.environ, QEL_WEB_TEST_NETNS="1")
            sys.stdout.flush()
            os.execvpe("unshare", ["unshare", "-n", "--", sys.executable] + sys.argv, env)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_listening(port):
    suffix = ":%04X" % port
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[3] == "0A" and fields[1].endswith(suffix):
                        return True
        except OSError:
            pass
    return False


def build_database(mkdb, directory, inputs, name="qel-sw.db", index=False):
    os.makedirs(directory, exist_ok=True)
    db = os.path.join(directory, name)
    subprocess.run([mkdb, "-q", "--srvdb", db] + (["--index"] if index else []) + list(inputs), check=True,
                   capture_output=True)
    return db


class Daemon:
    """qelSrv on a free port in a directory holding qel-sw.db; stopped with SIGTERM."""

    def __init__(self, program, directory, kernel_source, *options):
        self.directory = directory
        shutil.copy(kernel_source, os.path.join(directory, "QEL.cl"))
        for attempt in range(5):
            self.port = free_port()
            started = subprocess.run([program, "--dir", directory, "--port", str(self.port)] + list(options),
                                     capture_output=True, text=True)
            if started.returncode == 0:
                break
            if "cannot bind" not in started.stderr or attempt == 4:
                raise RuntimeError("qelSrv did not start: " + started.stderr + self.log())
        with open(os.path.join(directory, "qel.lock")) as f:
            self.pid = int(f.read().split()[0])
        deadline = time.time() + 120
        while not port_listening(self.port):
            if time.time() > deadline:
                raise RuntimeError("qelSrv did not listen; qel.log:\n" + self.log())
            time.sleep(0.05)

    def log(self):
        try:
            return open(os.path.join(self.directory, "qel.log")).read()
        except OSError:
            return ""

    def stop(self):
        if not self.pid:
            return
        try:
            os.kill(self.pid, signal.SIGTERM)
            deadline = time.time() + 10
            while time.time() < deadline:
                os.kill(self.pid, 0)
                time.sleep(0.05)
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.pid = None


class WebServer:
    """qelWeb on a free port; its address is what it prints at start."""

    def __init__(self, program, names, *options):
        self.stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen([program, "--names", names, "--port", "0"] + list(options),
                                        stdout=subprocess.PIPE, stderr=self.stderr, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("qelWeb: serving http://"):
            self.stop()
            raise RuntimeError("qelWeb did not start: " + line + self.errors())
        self.url = line.split()[2].rstrip("/")

    def errors(self):
        self.stderr.seek(0)
        return self.stderr.read().decode(errors="replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        return self.process.returncode

    def __del__(self):
        self.stderr.close()


def request(url, data=None, headers=None, method=None, timeout=60):
    """(status, headers, body bytes) of one HTTP exchange."""
    req = urllib.request.Request(url, data=data, headers=headers or {}, method=method)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as response:
            return response.status, response.headers, response.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read()


def peak_kib(pid):
    """The process's peak resident memory (VmHWM), in KiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def threads_busy(pid):
    """Threads of the process running (state R) in each of ten looks over a
    second: a thread that spins is seen every time."""
    seen = None
    for _ in range(10):
        now = set()
        for tid in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "R":
                        now.add(tid)
            except OSError:
                pass
        seen = now if seen is None else seen & now
        time.sleep(0.1)
    return len(seen)


def with_coordinate(pdb, value):
    """The PDB text with the x field of its first C-alpha replaced."""
    lines = pdb.decode().splitlines(True)
    for k, line in enumerate(lines):
        if line.startswith("ATOM") and line[12:16] == " CA ":
            lines[k] = line[:30] + ("%8s" % value) + line[38:]
            break
    return "".join(lines).encode()


def multipart(fields, files):
    """Body and content type of a multipart/form-data upload."""
    boundary = "qel" + uuid.uuid4().hex
    parts = []
    for name, value in fields.items():
        parts.append(('--%s\r\nContent-Disposition: form-data; name="%s"\r\n\r\n%s\r\n'
                      % (boundary, name, value)).encode())
    for name, (file_name, content) in files.items():
        raw_name = file_name if isinstance(file_name, bytes) else file_name.encode()
        parts.append(('--%s\r\nContent-Disposition: form-data; name="%s"; filename="' % (boundary, name)).encode()
                     + raw_name + b'"\r\nContent-Type: application/octet-stream\r\n\r\n' + content + b"\r\n")
    parts.append(("--%s--\r\n" % boundary).encode())
    return b"".join(parts), "multipart/form-data; boundary=" + boundary


def search(url, content, file_name="query.pdb", timeout=120, **fields):
    body, content_type = multipart({k: str(v) for k, v in fields.items()}, {"file": (file_name, content)})
    status, _, reply = request(url + "/api/search", body, {"Content-Type": content_type}, timeout=timeout)
    return status, json.loads(reply)
