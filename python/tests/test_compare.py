"""compare(a, b) against qelOvO a b (and qelPairs for the globins): the
report byte for byte, the pairs it shows, the superposition and its
TM-scores."""

import os
import re
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import qel
from conftest import EXAMPLES, FIXTURES, METHODS, TWINS, globins, run


@pytest.fixture(scope="module")
def chains():
    return {path: qel.read_chain(path) for path in EXAMPLES}


@pytest.mark.parametrize("method", METHODS)
def test_every_ordered_pair_of_examples_reports_what_qelovo_prints(method, chains):
    for first in EXAMPLES:
        for second in EXAMPLES:
            assert qel.compare(chains[first], chains[second], method).report == run("qelOvO", method, first, second)


@pytest.mark.parametrize("first, second", [
    (os.path.join(TWINS, "1sp1.cif.gz"), EXAMPLES[0] + ":B"),
    (os.path.join(FIXTURES, "fab_1a0q.pdb:H"), os.path.join(FIXTURES, "fab_1a0q.cif:L")),
])
def test_paths_with_chains_report_what_qelovo_prints(first, second):
    assert str(qel.compare(first, second, "-sw2")) == run("qelOvO", "-sw2", first, second)


def pair_blocks(text):
    """qelPairs' output: {(first, second): bytes of qelOvO's report}."""
    blocks, at = {}, 0
    while at < len(text):
        header_end = text.index("\n", at)
        fields = text[at:header_end].split("\t")
        assert fields[0] == "#pair" and fields[4] == "0"
        size = int(fields[5])
        blocks[(fields[2], fields[3])] = text[header_end + 1:header_end + 1 + size]
        at = header_end + 1 + size
    return blocks


@pytest.mark.parametrize("method", METHODS)
def test_every_globin_pair_reports_what_qelpairs_prints(method):
    paths = globins()
    chains = [qel.read_chain(p) for p in paths]
    blocks = pair_blocks(run("qelPairs", method, "--all", *paths))
    assert len(blocks) == len(paths) * (len(paths) - 1) // 2
    for i in range(len(paths)):
        for j in range(i + 1, len(paths)):
            assert qel.compare(chains[i], chains[j], method).report == blocks[(paths[i], paths[j])]


def numbers(report):
    lines = report.split("\n")
    return {
        "length": int(lines[3].split(": ")[1]),
        "percentage": float(lines[4].split(": ")[1].split()[0]),
        "score": float(lines[5].split(": ")[1]),
        "rmsd": float(lines[6].split(": ")[1]),
        "start_b": int(lines[0].split()[0]),
        "start_a": int(lines[1].split()[0]),
    }


def tm_score(moved, fixed, length):
    d0 = max(1.24 * np.cbrt(length - 15.0) - 1.8, 0.5)
    d2 = ((moved - fixed) ** 2).sum(axis=1)
    return (1.0 / (1.0 + d2 / (d0 * d0))).sum() / length


@pytest.mark.parametrize("method", METHODS)
def test_the_values_pairs_and_superposition_agree_with_the_report(method, chains):
    for first in EXAMPLES:
        for second in EXAMPLES:
            a, b = chains[first], chains[second]
            c = qel.compare(a, b, method)
            shown = numbers(c.report)
            assert (c.length, "%g" % c.score, "%g" % c.rmsd) == (shown["length"], "%g" % shown["score"],
                                                                  "%g" % shown["rmsd"])
            assert (c.length_a, c.length_b) == (len(a), len(b))
            # The pairs are the alignment's pair columns, from the printed start indices.
            assert c.pairs.shape == (c.length, 2) and c.pairs.dtype == np.int64
            assert tuple(c.pairs[0]) == (shown["start_a"], shown["start_b"])
            columns = [(x, y) for x, y in zip(c.aligned_a, c.aligned_b) if x != "-" and y != "-"]
            assert [(a.sequence[i], b.sequence[j]) for i, j in c.pairs] == columns
            assert c.identity == sum(x == y for x, y in columns)
            assert len(c.aligned_a) == len(c.aligned_b) == len(c.match)
            assert c.aligned_a.replace("-", "") in a.sequence and c.aligned_b.replace("-", "") in b.sequence
            # x' = R x + t moves a onto b with the reported RMSD and TM-scores.
            r, t = c.rotation, c.translation
            assert np.allclose(r @ r.T, np.eye(3), atol=1e-12) and np.linalg.det(r) == pytest.approx(1.0)
            moved = a.ca[c.pairs[:, 0]].astype(np.float64) @ r.T + t
            fixed = b.ca[c.pairs[:, 1]].astype(np.float64)
            assert np.sqrt(((moved - fixed) ** 2).sum(axis=1).mean()) == pytest.approx(c.rmsd, abs=1e-4)
            assert c.tm_score_a == pytest.approx(tm_score(moved, fixed, len(a)), rel=1e-12)
            assert c.tm_score_b == pytest.approx(tm_score(moved, fixed, len(b)), rel=1e-12)
            local = method.startswith("-sw")
            expected = np.float32(c.score) / np.sqrt(np.float32(len(a) - 1) * np.float32(len(b) - 1)) if local \
                else np.float32(c.score)
            assert np.float32(c.normalised_score) == expected


def test_threads_give_the_bits_of_one_thread():
    paths = globins()[:8]
    chains = [qel.read_chain(p) for p in paths]
    pairs = [(a, b) for a in chains for b in chains]
    alone = [qel.compare(a, b) for a, b in pairs]
    with ThreadPoolExecutor(8) as pool:
        together = list(pool.map(lambda ab: qel.compare(*ab), pairs))
    for x, y in zip(alone, together):
        assert x.report == y.report and np.array_equal(x.rotation, y.rotation) and x.tm_score_a == y.tm_score_a


def test_a_chain_without_pairs_and_short_chains():
    a = qel.read_chain(EXAMPLES[0])
    # Two small chains whose profiles have no positive cell for -sw1.
    x = qel.Chain([[8.4, -18, -1.1], [0.3, -11.4, 2.7], [-5.2, 6.9, -1], [5.4, 9.8, 3.1], [-7, -12.1, 14]], "AAAAA")
    y = qel.Chain([[-0.9, -5.5, 1.2], [-1.5, 6.8, 0.3], [0.1, -5.7, 3.8], [-8.3, 5.3, 12.2]], "AAAA")
    empty = qel.compare(x, y, "-sw1")
    assert empty.length == 0 and empty.pairs.shape == (0, 2) and empty.aligned_a == ""
    assert empty.report == "\n\n\nAlignment length: 0\nPercentage of matching residues: 0 %\nScore: 0\nRMSD: 0\n"
    one = qel.Chain(np.zeros((1, 3)), "A", name="one")
    with pytest.raises(ValueError, match=re.escape("Error, one has only one C-alpha residue, "
                                                   "at least two are needed")):
        qel.compare(a, one)
    with pytest.raises(ValueError, match="method must be -nw1, -nw2, -sw1 or -sw2, not 'sw2'"):
        qel.compare(a, a, "sw2")
