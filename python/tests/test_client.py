"""Client against a real qelSrv (rows as qelQuery prints them) and against a
stand-in daemon (the request's bytes, empty slots, short, late and missing
answers)."""

import os
import shutil
import socket
import struct
import threading
import time

import numpy as np
import pytest

import qel
from conftest import EXAMPLES, as_text, free_port, run

NO_SEQUENCE = 4294967295


def qelquery_rows(daemon, database, *args):
    names = str(database / "qel-sw.db.names")
    lines = run("qelQuery", "-p", str(daemon.port), "--names", names, "--format", "tsv", *args).splitlines()
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:]]


@pytest.mark.parametrize("normalised", [False, True])
def test_rows_are_qelquerys_rows(daemon, example_database, normalised):
    client = qel.Client(port=daemon.port, names=example_database / "qel-sw.db.names")
    queries = [EXAMPLES[-1], EXAMPLES[1]]
    rows = client.search(queries, n=4, normalised=normalised)
    args = ["-n", "4"] + (["-k", "1"] if normalised else []) + queries
    assert as_text(rows) == qelquery_rows(daemon, example_database, *args)
    assert list(rows[0]) == qel.Client.columns()
    assert rows[0]["target"] == rows[0]["query"] == EXAMPLES[-1] and rows[0]["rank"] == 1
    # Scores are the daemon's single-precision values.
    assert np.float32(rows[0]["raw"]) == rows[0]["raw"]


def test_without_names_rows_have_indices_and_scores_only(daemon):
    rows = qel.Client("127.0.0.1", str(daemon.port)).search(qel.read_chain(EXAMPLES[-1]), n=2)
    assert [r["rank"] for r in rows] == [1, 2] and rows[0]["index"] == len(EXAMPLES) - 1
    assert rows[0]["target"] is None and rows[0]["target_length"] is None and rows[0]["raw"] > 0


def test_a_data_frame_has_the_rows(daemon, example_database):
    pandas = pytest.importorskip("pandas")
    client = qel.Client(port=daemon.port, names=str(example_database / "qel-sw.db.names"))
    frame = client.search(EXAMPLES[0], n=3, as_frame=True)
    assert isinstance(frame, pandas.DataFrame) and list(frame.columns) == qel.Client.columns()
    assert frame.to_dict("records") == client.search(EXAMPLES[0], n=3)


EXTENDED_MAGIC = 0x584C4551


class StandIn:
    """A daemon of the first releases: it records the classic request and
    answers it with the given bytes, or keeps the connection open without
    answering (answer None); an extended request it closes without a byte."""

    def __init__(self, answer):
        self.answer = answer
        self.requests = []
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    @staticmethod
    def receive(connection, size, data=b""):
        while len(data) < size:
            more = connection.recv(size - len(data))
            if not more:
                break
            data += more
        return data

    def serve(self):
        while True:
            connection, _ = self.listener.accept()
            with connection:
                data = self.receive(connection, 12)
                if struct.unpack("=I", data[:4])[0] == EXTENDED_MAGIC:
                    continue
                _, length, _ = struct.unpack("=IIi", data)
                self.requests.append(self.receive(connection, 12 + 12 * length, data))
                if self.answer is None:
                    connection.recv(1)  # until the client gives up
                else:
                    connection.sendall(self.answer)
                return

    def close(self):
        self.thread.join(10)
        self.listener.close()


def records(*pairs):
    return b"".join(struct.pack("=If", index, score) for index, score in pairs)


def test_the_request_carries_the_chain_and_empty_slots_are_dropped(tmp_path):
    chain = qel.read_chain(EXAMPLES[0])
    stand_in = StandIn(records((2, 5.5), (NO_SEQUENCE, 0.0), (0, 1.25)))
    rows = qel.Client(port=stand_in.port).search(chain, n=3, normalised=True)
    stand_in.close()
    expected = struct.pack("=IIi", 3, len(chain), 1) + chain.ca.astype("=f4").tobytes()
    assert stand_in.requests == [expected]
    assert [(r["rank"], r["index"], r["norm"]) for r in rows] == [(1, 2, 5.5), (3, 0, 1.25)]


def test_an_index_beyond_the_names_file_is_an_error(example_database, tmp_path):
    names = tmp_path / "qel-sw.db.names"
    shutil.copy(example_database / "qel-sw.db.names", names)
    shutil.copy(example_database / "qel-sw.db", tmp_path / "qel-sw.db")
    # With names the client asks for the records of a background: every entry's.
    stand_in = StandIn(records((len(EXAMPLES) + 3, 1.0), *[(NO_SEQUENCE, 0.0)] * (len(EXAMPLES) - 1)))
    with pytest.warns(UserWarning, match="does not tell which database it serves"):
        client = qel.Client(port=stand_in.port, names=names)
    with pytest.raises(ValueError, match="fewer than the database: not its names file"):
        client.search(EXAMPLES[0], n=1)
    stand_in.close()


@pytest.mark.parametrize("answer, message", [
    (records((1, 2.0)), "short response: 8 of 80 bytes"),
    (None, "no answer within 1 s"),
])
def test_a_bad_or_late_answer_is_a_connection_error(answer, message):
    stand_in = StandIn(answer)
    started = time.monotonic()
    with pytest.raises(ConnectionError, match=message):
        qel.Client(port=stand_in.port, timeout=1).search(EXAMPLES[0], n=10)
    assert time.monotonic() - started < 10
    stand_in.close()


def test_no_daemon_is_a_connection_error():
    with pytest.raises(ConnectionError, match=r"is qelSrv running\?"):
        qel.Client(port=free_port()).search(EXAMPLES[0])


def test_names_of_another_database_than_the_served_one_are_refused(daemon, tmp_path):
    run("qelMkDB", "-q", "--srvdb", str(tmp_path / "qel-sw.db"), *EXAMPLES[:3])
    with pytest.raises(ValueError, match="belongs to another database .* serves .*hits are not labelled"):
        qel.Client(port=daemon.port, names=tmp_path / "qel-sw.db.names")


def test_names_files_are_checked_against_their_database(example_database, tmp_path):
    port = free_port()  # no daemon tells which database it serves: the file beside the names
    with pytest.raises(FileNotFoundError):
        qel.Client(port=port, names=tmp_path / "missing.names")
    other = tmp_path / "qel-sw.db"
    shutil.copy(example_database / "qel-sw.db.names", tmp_path / "qel-sw.db.names")
    with open(example_database / "qel-sw.db", "rb") as f:
        data = bytearray(f.read())
    data[-1] ^= 1
    other.write_bytes(bytes(data))
    with pytest.raises(ValueError, match="hits are not labelled"):
        qel.Client(port=port, names=tmp_path / "qel-sw.db.names")
    old = tmp_path / "old.names"
    with open(example_database / "qel-sw.db.names") as f:
        old.write_text("".join(line for line in f if not line.startswith("#qel-db")))
    with pytest.warns(UserWarning):
        client = qel.Client(port=port, names=old)
    assert client.entries == len(EXAMPLES) and client.names == str(old)


def test_arguments_are_checked_before_anything_is_sent():
    client = qel.Client(port=free_port())
    long_chain = qel.Chain(np.arange(5001 * 3, dtype=float).reshape(5001, 3) % 1000, "A" * 5001, name="long")
    with pytest.raises(ValueError, match="^long: 5001 residues; the daemon takes at most 5000$"):
        client.search(long_chain)
    for n in (0, 100001):
        with pytest.raises(ValueError, match="n must be a result count from 1 to 100000"):
            client.search(EXAMPLES[0], n=n)
    for port in (0, 70000, "http", -1):
        with pytest.raises(ValueError, match="port must be a number from 1 to 65535"):
            qel.Client(port=port)
    with pytest.raises(ValueError, match="timeout"):
        qel.Client(timeout=0)
    assert repr(client).startswith("<qel.Client 127.0.0.1:")
    assert os.path.exists(EXAMPLES[0])
