"""qelWeb's JSON API against the real qelSrv (PoCL) and real structure files."""
import concurrent.futures
import gzip
import json
import math
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_fixture  # noqa: E402
from web_fixture import request, search  # noqa: E402

web_fixture.enter_private_network()

ENV = os.environ
EXAMPLES = ENV["QEL_EXAMPLES"]
NAMES = sorted(f for f in os.listdir(EXAMPLES) if f.endswith(".pdb"))
LENGTHS = {"1hpv.pdb": 99, "1sp1.pdb": 29, "1sp2.pdb": 31, "3al1.pdb": 12, "3znf.pdb": 30, "bpti.pdb": 58}
STRUCTURE_DATA = os.path.join(ENV["QEL_SOURCE"], "tests", "structure")


def example(name):
    with open(os.path.join(EXAMPLES, name), "rb") as f:
        return f.read()


def twin(name):
    """The mmCIF twin of an example, gzip-compressed."""
    with open(os.path.join(STRUCTURE_DATA, "twins", name.replace(".pdb", ".cif.gz")), "rb") as f:
        return f.read()


def serve(names_file, *options):
    """qelWeb on the module's daemon (options given later win)."""
    return web_fixture.WebServer(ENV["QEL_WEB"], names_file, "--daemon-port", str(daemon.port), *options)


def setUpModule():
    global work, srv, names, daemon, web
    work = tempfile.mkdtemp(prefix="qel-web-api-")
    srv = os.path.join(work, "srv")
    web_fixture.build_database(ENV["QEL_MKDB"], srv, [EXAMPLES])
    names = os.path.join(srv, "qel-sw.db.names")
    daemon = web_fixture.Daemon(ENV["QEL_SRV"], srv, ENV["QEL_KERNEL"])
    web = serve(names, "--max-upload", "200000", "--max-hits", "50")


def tearDownModule():
    web.stop()
    daemon.stop()
    shutil.rmtree(work, ignore_errors=True)


def daemon_scores(points, count, kernel_param):
    """(index, float32 score) records straight from qelSrv."""
    with socket.create_connection(("127.0.0.1", daemon.port), timeout=60) as s:
        s.sendall(struct.pack("<IIi", count, len(points), kernel_param) +
                  b"".join(struct.pack("<fff", *p) for p in points))
        data = b""
        while len(data) < 8 * count:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return [struct.unpack_from("<If", data, 8 * i) for i in range(count)]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


class Stub:
    """A stand-in daemon of before on a free port: answers every connection
    with fixed bytes after reading the request (closes an extended request
    without a byte, as qelSrv did), or holds it without answering."""

    def __init__(self, answer=None):
        self.answer = answer
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.held = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.held.append(conn)
            if self.answer is not None:
                conn.settimeout(5)
                try:
                    if not conn.recv(1 << 20).startswith(struct.pack("<I", 0x584C4551)):
                        conn.sendall(self.answer)
                finally:
                    conn.close()

    def close(self):
        self.listener.close()
        for c in self.held:
            c.close()


class Searches(unittest.TestCase):
    def test_each_format_finds_the_member_itself_first(self):
        gz = gzip.compress(example("1hpv.pdb"))
        cases = [
            ("multipart PDB", lambda: search(web.url, example("bpti.pdb"), "bpti.pdb", hits=6), "bpti.pdb",
             "pdb", False),
            ("multipart gzip PDB", lambda: search(web.url, gz, "1hpv.pdb.gz", hits=6), "1hpv.pdb", "pdb", True),
            ("multipart mmCIF", lambda: search(web.url, gzip.decompress(twin("1sp2.pdb")), "1sp2.cif", hits=6),
             "1sp2.pdb", "mmcif", False),
            ("multipart gzip mmCIF", lambda: search(web.url, twin("3znf.pdb"), "3znf.cif.gz", hits=6), "3znf.pdb",
             "mmcif", True),
        ]
        for label, run, top, form, packed in cases:
            with self.subTest(label):
                status, body = run()
                self.assertEqual(status, 200, body)
                self.assertEqual((body["query"]["format"], body["query"]["gzip"]), (form, packed))
                self.assertEqual(len(body["hits"]), 6)
                first = body["hits"][0]
                self.assertEqual((first["rank"], first["file"], first["normalised"]), (1, top, 1.0))
                self.assertEqual(first["name"], os.path.join(EXAMPLES, top))
                self.assertEqual(first["index"], NAMES.index(top))
                self.assertEqual(first["length"], LENGTHS[top])
                self.assertEqual(body["query"]["length"], LENGTHS[top])
                self.assertEqual(len(body["query"]["ca"]), LENGTHS[top])
                self.assertEqual([h["rank"] for h in body["hits"]], list(range(1, 7)))
                self.assertEqual(sorted(h["file"] for h in body["hits"]), NAMES)
                self.assertEqual(body["database"]["check"], "match")
                self.assertEqual(body["distribution"]["count"], 6)
                self.assertEqual(sum(body["distribution"]["bins"]), 6)
        # A raw body, with its fields in the address, plain PDB and gzip mmCIF.
        for content, top in ((example("3znf.pdb"), "3znf.pdb"), (twin("bpti.pdb"), "bpti.pdb")):
            status, _, reply = request(web.url + "/api/search?hits=2&align=0", content,
                                       {"Content-Type": "application/octet-stream"})
            body = json.loads(reply)
            self.assertEqual(status, 200, body)
            self.assertEqual([h["file"] for h in body["hits"]][:1], [top])
            self.assertEqual(body["hits"][0]["normalised"], 1.0)
            self.assertEqual(len(body["hits"]), 2)

    def test_scores_equal_the_daemons_raw_and_normalised_scores(self):
        status, body = search(web.url, example("1sp2.pdb"), hits=6)
        self.assertEqual(status, 200, body)
        points = body["query"]["ca"]
        raw = dict(daemon_scores(points, 6, 0))
        normalised = dict(daemon_scores(points, 6, 1))
        for hit in body["hits"]:
            self.assertEqual(f32(hit["score"]), raw[hit["index"]], hit)
            self.assertEqual(f32(hit["normalised"]), normalised[hit["index"]], hit)

    def test_chain_choice(self):
        # Two chains: bpti as chain A, 1sp1 as chain B.
        def relabel(text, chain):
            lines = [l for l in text.decode().splitlines() if l.startswith(("ATOM", "HETATM"))]
            return "".join(l[:21] + chain + l[22:] + "\n" for l in lines)
        two = (relabel(example("bpti.pdb"), "A") + "TER\n" + relabel(example("1sp1.pdb"), "B") + "END\n").encode()
        for chain, top in (("", "bpti.pdb"), ("A", "bpti.pdb"), ("B", "1sp1.pdb")):
            with self.subTest(chain=chain):
                status, body = search(web.url, two, "two.pdb", chain=chain, hits=1)
                self.assertEqual(status, 200, body)
                self.assertEqual(body["hits"][0]["file"], top)
                self.assertEqual(body["query"]["chains"], ["A", "B"])
                self.assertEqual(body["query"]["chain"], chain or "A")
        status, body = search(web.url, two, "two.pdb", chain="C")
        self.assertEqual(status, 400)
        self.assertIn("two.pdb: no chain C; chains with C-alpha atoms: A, B", body["error"])
        # A line too long for a PDB file after the chain: the chain is read, as qelMkDB reads it.
        long_tail = example("bpti.pdb").replace(b"\nEND", b"\nREMARK " + b"x" * 70000 + b"\nEND")
        self.assertIn(b"x" * 70000, long_tail)
        status, body = search(web.url, long_tail, "long.pdb", hits=1)
        self.assertEqual(status, 200, body)
        self.assertEqual((body["query"]["length"], body["hits"][0]["file"]), (58, "bpti.pdb"))
        # mmCIF: author chain names; a chain without C-alphas is named as such.
        with open(os.path.join(STRUCTURE_DATA, "data", "hemoglobin_2hhb.cif"), "rb") as f:
            hemoglobin = f.read()
        status, body = search(web.url, hemoglobin, "2hhb.cif", chain="B", hits=1)
        self.assertEqual(status, 200, body)
        self.assertEqual((body["query"]["chains"], body["query"]["chain"]), (["A", "B"], "B"))
        self.assertEqual(body["query"]["length"], len(body["query"]["numbers"]))
        status, body = search(web.url, hemoglobin, "2hhb.cif", chain="Q", hits=1)
        self.assertEqual(status, 400)
        self.assertIn("2hhb.cif: no chain Q; chains with C-alpha atoms: A, B", body["error"])

    def test_a_file_name_that_is_not_utf8_comes_back_replaced(self):
        status, body = search(web.url, example("3al1.pdb"), b"caf\xe9.pdb", hits=1)
        self.assertEqual(status, 200, body)
        self.assertEqual(body["query"]["name"], "caf\ufffd.pdb")
        self.assertEqual(body["hits"][0]["file"], "3al1.pdb")

    def test_alignment_columns_equal_qelOvO_and_the_superposition_fits(self):
        query, target = "1hpv.pdb", "3znf.pdb"
        status, body = search(web.url, example(query), query, hits=6, align=1)
        self.assertEqual(status, 200, body)
        self.assertEqual(body["align"], {"requested": True, "available": True, "method": "-sw2", "unaligned": 0})
        self.assertTrue(all(h["alignment"] for h in body["hits"]))
        hit = next(h for h in body["hits"] if h["file"] == target)
        a = hit["alignment"]
        # qelOvO QUERY HIT: its alignment lines are the hit's (first) and the query's, each after its start.
        out = subprocess.run([ENV["QEL_OVO"], "-sw2", os.path.join(EXAMPLES, query), os.path.join(EXAMPLES, target)],
                             capture_output=True, text=True, check=True).stdout.splitlines()
        (hit_start, hit_line), (query_start, query_line) = (l.split() for l in out[:2])
        pairs, i, j = [], int(query_start), int(hit_start)
        for h, q in zip(hit_line, query_line):
            if h != "-" and q != "-":
                pairs.append([i, j])
            i += q != "-"
            j += h != "-"
        self.assertEqual(a["pairs"], pairs)
        report = dict(l.split(": ", 1) for l in out[3:] if ": " in l)
        self.assertEqual(a["aligned_length"], int(report["Alignment length"]))
        self.assertEqual("%g" % a["identity_pct"], report["Percentage of matching residues"].split()[0])
        self.assertEqual("%g" % a["rmsd"], report["RMSD"])
        self.assertAlmostEqual(a["score"], float(report["Score"]), places=3)
        # Residue numbers of the first and last pairs, from the chains as the server reads them.
        hit_chain = json.loads(request(web.url + "/api/entries/%d/chain" % hit["index"])[2])
        numbers = body["query"]["numbers"]
        self.assertEqual((a["query_start"], a["query_end"]), (numbers[pairs[0][0]], numbers[pairs[-1][0]]))
        self.assertEqual((a["target_start"], a["target_end"]),
                         (hit_chain["numbers"][pairs[0][1]], hit_chain["numbers"][pairs[-1][1]]))
        # The superposition moves the query onto the hit: its RMSD over the pairs, and the TM-scores.
        r, t = a["rotation"], a["translation"]
        moved = [[sum(r[k][m] * p[m] for m in range(3)) + t[k] for k in range(3)] for p in body["query"]["ca"]]
        d = [math.dist(moved[i], hit_chain["ca"][j]) for i, j in pairs]
        self.assertAlmostEqual(math.sqrt(sum(x * x for x in d) / len(d)), a["rmsd"], places=3)
        for length, key in ((LENGTHS[query], "tm_query"), (LENGTHS[target], "tm_target")):
            d0 = max(0.5, 1.24 * (length - 15) ** (1 / 3) - 1.8)
            self.assertAlmostEqual(sum(1 / (1 + (x / d0) ** 2) for x in d) / length, a[key], places=5)
        # The query compared with itself: every residue, TM-score 1.
        self_hit = next(h for h in body["hits"] if h["file"] == query)["alignment"]
        self.assertEqual(self_hit["pairs"], [[k, k] for k in range(LENGTHS[query])])
        self.assertEqual((self_hit["tm_query"], self_hit["tm_target"], self_hit["identity_pct"]), (1, 1, 100))

    def test_refined_scores_equal_qelRefine_and_keep_the_ranks(self):
        query, target = "1sp1.pdb", "3al1.pdb"
        status, plain = search(web.url, example(query), query, hits=6)
        self.assertEqual(status, 200, plain)
        status, body = search(web.url, example(query), query, hits=6, refine=1)
        self.assertEqual(status, 200, body)
        self.assertEqual(body["refine"], {"requested": True, "start": "-sw2", "unrefined": 0})
        # Ranks and profile scores stay the daemon's.
        self.assertEqual([(h["index"], h["score"]) for h in body["hits"]],
                         [(h["index"], h["score"]) for h in plain["hits"]])
        self.assertTrue(all(h["alignment"] is None for h in body["hits"]))
        # qelRefine refines a pair with the chain listed first as its first chain: the hit here.
        out = subprocess.run([ENV["QEL_REFINE"], "-k", "1", "-r", "query", os.path.join(EXAMPLES, target),
                              os.path.join(EXAMPLES, query)], capture_output=True, text=True, check=True).stdout
        row = next(l.split("\t") for l in out.splitlines() if l.startswith(os.path.join(EXAMPLES, query)))
        r = next(h for h in body["hits"] if h["file"] == target)["refined"]
        self.assertEqual(["%g" % r[k] for k in ("tm_query", "tm_target", "rmsd")] + [str(r["aligned_length"])],
                         row[2:6])
        # Its superposition moves the query onto the hit and gives both TM-scores over its pairs.
        hit_chain = json.loads(request(web.url + "/api/entries/%d/chain" % NAMES.index(target))[2])
        m, t = r["rotation"], r["translation"]
        moved = [[sum(m[k][n] * p[n] for n in range(3)) + t[k] for k in range(3)] for p in body["query"]["ca"]]
        d = [math.dist(moved[i], hit_chain["ca"][j]) for i, j in r["pairs"]]
        for length, key in ((LENGTHS[query], "tm_query"), (LENGTHS[target], "tm_target")):
            d0 = max(0.5, 1.24 * (length - 15) ** (1 / 3) - 1.8) if length > 15 else 0.5
            self.assertAlmostEqual(sum(1 / (1 + (x / d0) ** 2) for x in d) / length, r[key], places=5)

    def test_evalues_come_from_the_background_the_answer_describes(self):
        status, body = search(web.url, example("1sp2.pdb"), "1sp2.pdb", hits=6)
        self.assertEqual(status, 200, body)
        b = body["background"]
        # Six entries: too few for a fit of the query's own scores.
        self.assertEqual((b["source"], b["method"], b["searched"], b["score"]), ("fallback", "-sw2", 6, "raw"))
        h = b["histogram"]
        self.assertEqual(sum(h["bins"]), 6)
        self.assertEqual(len(h["expected"]), len(h["bins"]))
        self.assertTrue(0 < sum(h["expected"]) <= 6.001, h)

        def evalue(score, length):
            # searched x P(S >= score): the Gumbel, thinned out beyond the knee at the tail's rate.
            mu = b["location"] + b["slope"] * (math.log(length) - b["centre"])
            u = (score - mu) / b["scale"]
            logp = math.log(-math.expm1(-math.exp(-u))) if u < 30 else -u
            knee = math.log(b["tail"]["knee"])
            if logp < knee:
                logp = knee + b["tail"]["rate"] * (logp - knee)
            return b["searched"] * math.exp(logp)

        for hit in body["hits"]:
            self.assertAlmostEqual(math.log(hit["evalue"]), math.log(evalue(hit["score"], hit["length"])), places=3)
        self.assertEqual(body["hits"][0]["evalue"], min(h["evalue"] for h in body["hits"]))
        # max_evalue keeps the hits at or below it.
        limit = sorted(h["evalue"] for h in body["hits"])[2]
        status, kept = search(web.url, example("1sp2.pdb"), "1sp2.pdb", hits=6, max_evalue=limit)
        self.assertEqual(status, 200, kept)
        self.assertEqual([h["index"] for h in kept["hits"]],
                         [h["index"] for h in body["hits"] if h["evalue"] <= limit])
        self.assertEqual(kept["filter"]["removed"], 6 - len(kept["hits"]))
        self.assertEqual(kept["filter"]["applies_to"], "profile")
        # Refined hits: their own E-value and same-fold probability; min_prob keeps itself alone.
        status, refined = search(web.url, example("1sp2.pdb"), "1sp2.pdb", hits=6, refine=1)
        self.assertEqual(status, 200, refined)
        itself = refined["hits"][0]["refined"]
        self.assertGreater(itself["prob"], 0.99)
        self.assertLess(itself["evalue"], 1e-3)
        for hit in refined["hits"]:
            self.assertTrue(0 <= hit["refined"]["prob"] <= 1, hit)
            self.assertGreater(hit["refined"]["evalue"], 0)
        status, sure = search(web.url, example("1sp2.pdb"), "1sp2.pdb", hits=6, refine=1, min_prob=0.99)
        self.assertEqual(status, 200, sure)
        self.assertEqual([h["file"] for h in sure["hits"]], ["1sp2.pdb"])
        self.assertEqual((sure["filter"]["applies_to"], sure["filter"]["removed"]), ("refined", 5))

    def test_a_hit_whose_file_cannot_be_read_has_no_alignment(self):
        broken = os.path.join(work, "broken")
        os.makedirs(broken, exist_ok=True)
        with open(os.path.join(broken, "garbage.pdb"), "wb") as f:
            f.write(b"\x1f\x8b damaged")
        with open(names) as f:
            lines = f.readlines()
        for k, name in ((NAMES.index("bpti.pdb"), os.path.join(broken, "absent.pdb")),
                        (NAMES.index("1sp1.pdb"), os.path.join(broken, "garbage.pdb"))):
            lines[k] = name + lines[k][lines[k].index("\t"):]
        moved = os.path.join(broken, "moved.names")
        with open(moved, "w") as f:
            f.writelines(lines)
        server = serve(moved, "--db", os.path.join(srv, "qel-sw.db"), "--align-method", "-nw1")
        try:
            status, body = search(server.url, example("1sp1.pdb"), hits=6, align=1, refine=1)
        finally:
            server.stop()
        self.assertEqual(status, 200, body)
        self.assertEqual((body["align"]["method"], body["align"]["unaligned"]), ("-nw1", 2))
        self.assertIn("2 of 6 hits could not be aligned", " ".join(body["notices"]))
        self.assertEqual(body["refine"]["unrefined"], 2)
        self.assertEqual({h["file"]: h.get("refined_error") for h in body["hits"] if h["refined"] is None},
                         {h["file"]: h.get("alignment_error") for h in body["hits"] if h["alignment"] is None})
        errors = {h["file"]: h.get("alignment_error") for h in body["hits"] if h["alignment"] is None}
        self.assertEqual(set(errors), {"absent.pdb", "garbage.pdb"})
        self.assertIn("absent.pdb: No such file or directory", errors["absent.pdb"])
        # The server's folders are not shown: the file is named by itself.
        self.assertIn("garbage.pdb: ", errors["garbage.pdb"])
        self.assertNotIn(broken, errors["garbage.pdb"])
        self.assertIn("unknown compression method", errors["garbage.pdb"])
        for h in body["hits"]:
            if h["alignment"] is not None:
                self.assertEqual(h["alignment"]["method"], "-nw1")
                self.assertNotIn("alignment_error", h)

    def test_bad_uploads_are_refused_with_a_message(self):
        pdb = example("bpti.pdb")
        cif = b"data_1ABC\n_entry.id 1ABC\nloop_\n_atom_site.group_PDB\n"
        broken_cif = b"data_1ABC\n_entry.id \"1ABC\n"
        big = (b"REMARK" + b" " * 73 + b"\n") * 3000
        cases = [
            ("not a structure", search, (web.url, b"hello\n"), {}, 400, "no C-alpha atoms"),
            ("binary", search, (web.url, b"\x00\x01\x02" * 10), {}, 400, "binary data"),
            ("damaged gzip", search, (web.url, gzip.compress(pdb)[:200]), {}, 400, "damaged or truncated gzip"),
            ("mmCIF without atoms", search, (web.url, cif, "x.cif"), {}, 400, "x.cif: no C-alpha atoms"),
            ("mmCIF that does not parse", search, (web.url, broken_cif, "y.cif"), {}, 400, "unterminated"),
            ("damaged gzip mmCIF", search, (web.url, twin("bpti.pdb")[:300]), {}, 400, "damaged or truncated gzip"),
            ("one residue", search, (web.url, pdb.split(b"\n")[0] + b"\n"), {}, 400, "C-alpha"),
            ("hits zero", search, (web.url, pdb), {"hits": 0}, 400, "hits must be a number from 1 to 50"),
            ("hits too many", search, (web.url, pdb), {"hits": 51}, 400, "hits must be"),
            ("hits not a number", search, (web.url, pdb), {"hits": "ten"}, 400, "hits must be"),
            ("align not a flag", search, (web.url, pdb), {"align": "maybe"}, 400, "align must be 0 or 1"),
            ("refine not a flag", search, (web.url, pdb), {"refine": "2"}, 400, "refine must be 0 or 1"),
            ("chain too long", search, (web.url, pdb), {"chain": "ABCDE"}, 400, "chain must be"),
            ("max_evalue negative", search, (web.url, pdb), {"max_evalue": -1}, 400, "max_evalue must be"),
            ("max_evalue not a number", search, (web.url, pdb), {"max_evalue": "x"}, 400, "max_evalue must be"),
            ("min_prob above 1", search, (web.url, pdb), {"min_prob": 2, "refine": 1}, 400, "min_prob must be"),
            ("min_prob without refine", search, (web.url, pdb), {"min_prob": 0.5}, 400, "min_prob needs refine=1"),
            ("too large", search, (web.url, big), {}, 413, "the limit is 200000"),
        ]
        for label, run, args, fields, status, message in cases:
            with self.subTest(label):
                got, body = run(*args, **fields)
                self.assertEqual(got, status, body)
                self.assertIn(message, body["error"])
                self.assertEqual(body["status"], status)
        raw_cases = [
            ("empty body", b"", {"Content-Type": "application/octet-stream"}, 400, "empty upload"),
            ("form-encoded body", pdb, {"Content-Type": "application/x-www-form-urlencoded"}, 400,
             "application/octet-stream"),
            ("multipart without a file", b"--b\r\nContent-Disposition: form-data; name=\"hits\"\r\n\r\n3\r\n--b--\r\n",
             {"Content-Type": "multipart/form-data; boundary=b"}, 400, "no structure file"),
            ("far too large", b"x" * 400000, {"Content-Type": "application/octet-stream"}, 413, "the limit"),
        ]
        for label, data, headers, status, message in raw_cases:
            with self.subTest(label):
                got, _, reply = request(web.url + "/api/search", data, headers)
                self.assertEqual(got, status, reply)
                self.assertIn(message, json.loads(reply)["error"])


class Entries(unittest.TestCase):
    def test_entry_files_and_chains(self):
        status, headers, body = request(web.url + "/api/entries/%d" % NAMES.index("3al1.pdb"))
        self.assertEqual(status, 200)
        self.assertEqual(body, example("3al1.pdb"))
        self.assertIn('filename="3al1.pdb"', headers["Content-Disposition"])
        status, _, body = request(web.url + "/api/entries/0/chain")
        chain = json.loads(body)
        self.assertEqual(status, 200)
        self.assertEqual((chain["file"], chain["length"], len(chain["ca"])), ("1hpv.pdb", 99, 99))

    def test_entries_of_one_file_per_chain(self):
        # qelMkDB --all-chains names its entries PATH:CHAIN.
        hemoglobin = os.path.join(STRUCTURE_DATA, "data", "hemoglobin_2hhb.pdb")
        chains = os.path.join(work, "chains")
        os.makedirs(chains, exist_ok=True)
        subprocess.run([ENV["QEL_MKDB"], "-q", "--all-chains", "--srvdb", os.path.join(chains, "qel-sw.db"),
                        hemoglobin], check=True, capture_output=True)
        server = serve(os.path.join(chains, "qel-sw.db.names"))
        try:
            for index, chain in ((0, "A"), (1, "B")):
                status, headers, body = request(server.url + "/api/entries/%d" % index)
                self.assertEqual(status, 200, body)
                self.assertEqual(body, open(hemoglobin, "rb").read())
                self.assertIn('filename="hemoglobin_2hhb.pdb"', headers["Content-Disposition"])
                status, _, body = request(server.url + "/api/entries/%d/chain" % index)
                self.assertEqual(status, 200, body)
                self.assertEqual(json.loads(body)["chain"], chain)
        finally:
            server.stop()

    def test_only_entries_of_the_names_file_are_served(self):
        for path in ("/api/entries/6", "/api/entries/99999999999999999999", "/api/entries/-1",
                     "/api/entries/..%2F..%2Fetc%2Fpasswd", "/api/entries/0/../../../../etc/passwd",
                     "/../../../../etc/passwd", "/api/nothing", "/%2e%2e/%2e%2e/etc/passwd"):
            with self.subTest(path):
                status, headers, body = request(web.url + path)
                self.assertIn(status, (400, 404), body)
                self.assertNotIn(b"root:", body)
                self.assertEqual(headers.get_content_type(), "application/json")
                self.assertIn("error", json.loads(body))

    def test_health(self):
        status, _, body = request(web.url + "/api/health")
        health = json.loads(body)
        self.assertEqual(status, 200)
        self.assertTrue(health["daemon"]["reachable"])
        db = health["database"]
        self.assertEqual(db["entries"], 6)
        self.assertEqual(db["check"], "match")
        self.assertEqual(db["identity"]["size"], os.path.getsize(os.path.join(srv, "qel-sw.db")))

    def test_the_page_and_its_library_are_served(self):
        for path, kind in (("/", "text/html"), ("/app.js", "text/javascript"), ("/lib/3Dmol-min.js", "text/javascript")):
            with self.subTest(path):
                status, headers, body = request(web.url + path)
                self.assertEqual(status, 200)
                self.assertEqual(headers.get_content_type(), kind)
                self.assertGreater(len(body), 100)
        # The page names no other host (the SVG namespace is a name, not a fetch).
        static = os.path.join(ENV["QEL_SOURCE"], "web", "static")
        for name in os.listdir(static):
            with open(os.path.join(static, name)) as f:
                text = f.read().replace("http://www.w3.org/2000/svg", "")
            self.assertNotRegex(text, r"https?:|//[a-z0-9.-]+\.[a-z]{2,}/", name)


class Load(unittest.TestCase):
    def test_fifty_concurrent_searches(self):
        queries = [NAMES[i % len(NAMES)] for i in range(50)]

        def one(name):
            return name, search(web.url, example(name), name, hits=3, timeout=300)
        start = time.time()
        with concurrent.futures.ThreadPoolExecutor(50) as pool:
            results = list(pool.map(one, queries))
        for name, (status, body) in results:
            self.assertEqual(status, 200, body)
            self.assertEqual(body["hits"][0]["file"], name)
        self.assertLess(time.time() - start, 120)

    def test_a_stalled_client_holds_up_no_one(self):
        with socket.create_connection(urlparts(web.url)) as stalled:
            stalled.sendall(b"POST /api/search HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nATOM")
            status, body = search(web.url, example("1sp1.pdb"), hits=1)
            self.assertEqual(status, 200, body)


def urlparts(url):
    host, port = url.split("//")[1].split(":")
    return host, int(port)


class Daemons(unittest.TestCase):
    def run_against(self, daemon_port, *options):
        server = serve(names, "--daemon-port", str(daemon_port), *options)
        try:
            start = time.time()
            status, body = search(server.url, example("bpti.pdb"), hits=2)
            took = time.time() - start
            health_status, _, health = request(server.url + "/api/health")
        finally:
            self.assertEqual(server.stop(), 0)
        return status, body, took, health_status, json.loads(health)

    def test_unreachable_stalled_and_short_daemons(self):
        nothing = socket.socket()
        nothing.bind(("127.0.0.1", 0))
        free = nothing.getsockname()[1]
        nothing.close()
        silent = Stub()
        short = Stub(struct.pack("<If", 5, 1.0))
        cases = [
            ("nothing listening", free, [], 503, "search daemon unreachable"),
            ("silent daemon", silent.port, ["--timeout", "1"], 504, "no answer within 1 s"),
            ("short response", short.port, [], 502, "short response: 8 of 48 bytes"),
        ]
        try:
            for label, port, options, status, message in cases:
                with self.subTest(label):
                    got, body, took, health_status, health = self.run_against(port, *options)
                    self.assertEqual(got, status, body)
                    self.assertIn(message, body["error"])
                    self.assertLess(took, 10)
                    if label == "nothing listening":
                        self.assertEqual(health_status, 503)
                        self.assertFalse(health["daemon"]["reachable"])
        finally:
            silent.close()
            short.close()


class Identity(unittest.TestCase):
    def test_names_of_another_database_label_nothing(self):
        other = os.path.join(work, "other")
        web_fixture.build_database(ENV["QEL_MKDB"], other, [os.path.join(EXAMPLES, n) for n in NAMES[:3]])
        server = serve(os.path.join(other, "qel-sw.db.names"),
                                       "--db", os.path.join(srv, "qel-sw.db"))
        try:
            status, body = search(server.url, example("bpti.pdb"))
            self.assertEqual(status, 409, body)
            self.assertIn("belongs to another database", body["error"])
            self.assertIn("hits are not labelled", body["error"])
            health_status, _, health = request(server.url + "/api/health")
            self.assertEqual(health_status, 503)
            self.assertEqual(json.loads(health)["database"]["check"], "mismatch")
        finally:
            server.stop()
        self.assertIn("belongs to another database", server.errors())

    def test_a_database_rebuilt_under_the_server_is_noticed(self):
        # The daemon tells what it serves: the names are checked against
        # that, so a database file rebuilt beside them (not yet loaded by the
        # daemon) leaves the hits labelled, with a notice; and names of the
        # rebuilt file, once in place, are refused until the daemon serves it.
        moved = os.path.join(work, "rebuilt")
        shutil.copytree(srv, moved, ignore=shutil.ignore_patterns("qel.*"))
        server = serve(os.path.join(moved, "qel-sw.db.names"))
        try:
            self.assertEqual(search(server.url, example("bpti.pdb"))[0], 200)
            subprocess.run([ENV["QEL_MKDB"], "-q", "--srvdb", os.path.join(moved, "new.db"),
                            os.path.join(EXAMPLES, "bpti.pdb")], check=True, capture_output=True)
            os.replace(os.path.join(moved, "new.db"), os.path.join(moved, "qel-sw.db"))
            status, body = search(server.url, example("bpti.pdb"), hits=1)
            self.assertEqual(status, 200, body)
            self.assertEqual((body["hits"][0]["index"], body["hits"][0]["file"]), (5, "bpti.pdb"))
            self.assertEqual(body["database"]["checked_by"], "daemon")
            self.assertTrue(any("has changed" in n for n in body["notices"]), body["notices"])
            os.replace(os.path.join(moved, "new.db.names"), os.path.join(moved, "qel-sw.db.names"))
            status, body = search(server.url, example("bpti.pdb"), hits=1)
            # The names read before still label what the daemon serves.
            self.assertEqual((status, body["hits"][0]["index"]), (200, 5), body)
        finally:
            server.stop()
        other = os.path.join(moved, "qel-sw.db.names")
        server = serve(other)
        try:
            status, body = search(server.url, example("bpti.pdb"))
            self.assertEqual(status, 409, body)
            self.assertIn("belongs to another database", body["error"])
            self.assertIn("the daemon at 127.0.0.1 port %d serves" % daemon.port, body["error"])
        finally:
            server.stop()

    def test_names_without_identity_work_with_a_warning(self):
        old = os.path.join(work, "old.names")
        with open(names) as f:
            lines = [l for l in f if not l.startswith("#qel-db\t")]
        with open(old, "w") as f:
            f.writelines(lines)
        short = os.path.join(work, "short.names")
        with open(short, "w") as f:
            f.writelines(lines[:2])
        server = serve(old)
        try:
            status, body = search(server.url, example("bpti.pdb"), hits=1)
            self.assertEqual(status, 200, body)
            self.assertEqual(body["hits"][0]["file"], "bpti.pdb")
            self.assertEqual(body["database"]["check"], "no identity")
            self.assertTrue(any("records no database identity" in n for n in body["notices"]))
        finally:
            server.stop()
        self.assertIn("warning", server.errors())
        # Too few names for the daemon's database: refused, not mislabelled.
        server = serve(short)
        try:
            status, body = search(server.url, example("bpti.pdb"), hits=1)
            self.assertEqual(status, 409, body)
            self.assertIn("not the names file of the daemon's database", body["error"])
        finally:
            server.stop()


class Prefiltered(unittest.TestCase):
    def test_searches_through_the_index_carry_the_exhaustive_scores(self):
        indexed = os.path.join(work, "indexed")
        web_fixture.build_database(ENV["QEL_MKDB"], indexed, [EXAMPLES], index=True)
        served = web_fixture.Daemon(ENV["QEL_SRV"], indexed, ENV["QEL_KERNEL"], "--index")
        server = web_fixture.WebServer(ENV["QEL_WEB"], os.path.join(indexed, "qel-sw.db.names"), "--daemon-port",
                                       str(served.port), "--search", "prefiltered")
        try:
            for query in ("bpti.pdb", "1sp1.pdb"):
                with self.subTest(query):
                    status, prefiltered = search(server.url, example(query), query, hits=6)
                    self.assertEqual(status, 200, prefiltered)
                    # Six entries are fewer than the candidate floor: all are scored.
                    self.assertEqual(prefiltered["search"], {"mode": "prefiltered", "scored": 6})
                    status, exhaustive = search(server.url, example(query), query, hits=6, search="exhaustive")
                    self.assertEqual(status, 200, exhaustive)
                    self.assertNotIn("search", exhaustive)
                    self.assertEqual([(h["index"], h["score"]) for h in prefiltered["hits"]],
                                     [(h["index"], h["score"]) for h in exhaustive["hits"]])
                    self.assertEqual(prefiltered["hits"][0]["file"], query)
        finally:
            server.stop()
            served.stop()
        # The module's daemon serves no index: the search field asks for one anyway.
        status, body = search(web.url, example("bpti.pdb"), "bpti.pdb", hits=3, search="prefiltered")
        self.assertEqual(status, 502, body)
        self.assertIn("serves no prefilter index (start qelSrv with --index)", body["error"])
        status, body = search(web.url, example("bpti.pdb"), "bpti.pdb", hits=3, search="quick")
        self.assertEqual(status, 400, body)
        self.assertIn("search must be exhaustive or prefiltered", body["error"])
        r = subprocess.run([ENV["QEL_WEB"], "--names", names, "--search", "quick"], capture_output=True, text=True,
                           timeout=30)
        self.assertEqual(r.returncode, 1)
        self.assertIn("--search needs exhaustive or prefiltered", r.stderr)


class CommandLine(unittest.TestCase):
    def test_help_version_and_wrong_command_lines(self):
        program = ENV["QEL_WEB"]
        run = lambda *a: subprocess.run([program] + list(a), capture_output=True, text=True, timeout=30)
        r = run("--help")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn("Usage: qelWeb", r.stdout)
        r = run("--version")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout, r"^qelWeb \d+\.\d+\.\d+\n$")
        for args in ([], ["--names"], ["--names", names, "--port", "70000"], ["--names", names, "--bogus"],
                     ["--names", names, "--threads", "0"], ["extra"]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 1)
                self.assertIn("Usage: qelWeb", r.stderr)
                self.assertEqual(r.stdout, "")
        r = run("--names", os.path.join(work, "absent.names"))
        self.assertEqual(r.returncode, 2)
        self.assertIn("cannot open the names file", r.stderr)


if __name__ == "__main__":
    unittest.main()
