"""all_pairs against qelAvA on a qelMkDB database of the same chains."""

import numpy as np
import pytest

import qel
from conftest import EXAMPLES, globins, run


def qelava_matrix(paths, method, directory):
    """qelAvA's upper triangle as text: lines[i][j - i - 1] is the pair (i, j)."""
    database = str(directory / "chains.ava")
    run("qelMkDB", "-q", method, "--avadb", database, *paths)
    lines = run("qelAvA", database, method[:3]).split("\n")
    assert len(lines) == len(paths) + 1 and lines[-1] == ""
    return [line.split("\t")[:-1] for line in lines[:-1]]


@pytest.mark.parametrize("paths, method", [
    (EXAMPLES, "-sw2"), (EXAMPLES, "-sw1"), (EXAMPLES, "-nw2"), (EXAMPLES, "-nw1"),
    ("globins", "-sw2"), ("globins", "-nw1"),
])
def test_the_matrix_holds_what_qelava_prints(paths, method, tmp_path):
    if paths == "globins":
        paths = globins()
    scores = qel.all_pairs(paths, method)
    n = len(paths)
    assert scores.shape == (n, n) and scores.dtype == np.float32 and scores.flags.c_contiguous
    assert np.array_equal(scores, scores.T) and not scores.diagonal().any()
    printed = qelava_matrix(paths, method, tmp_path)
    # qelAvA prints six digits, as "%g" does.
    assert [["%g" % scores[i, j] for j in range(i + 1, n)] for i in range(n)] == printed


def test_thread_counts_give_the_same_bits_and_scores_normalise_as_the_search_does():
    chains = [qel.read_chain(p) for p in globins()]
    scores = qel.all_pairs(chains)
    assert np.array_equal(qel.all_pairs(chains, threads=1), scores)
    assert np.array_equal(qel.all_pairs(chains, threads=3), scores)
    lengths = np.array([len(c) for c in chains], dtype=np.float32)
    normalised = qel.all_pairs(chains, normalised=True)
    expected = scores / np.sqrt(np.outer(lengths - 1, lengths - 1))
    assert normalised.dtype == np.float32 and np.array_equal(normalised, expected)
    assert np.array_equal(qel.all_pairs(chains, "-nw2", normalised=True), qel.all_pairs(chains, "-nw2"))
    # The local score of a pair is qelOvO's.
    assert scores[0, 1] == np.float32(qel.compare(chains[0], chains[1]).score)


def test_small_and_wrong_inputs():
    assert qel.all_pairs([]).shape == (0, 0)
    assert qel.all_pairs(EXAMPLES[:1]).tolist() == [[0.0]]
    short = [qel.Chain([[0, 0, 0]], "A"), qel.read_chain(EXAMPLES[0])]
    assert qel.all_pairs(short).tolist() == [[0.0, 0.0], [0.0, 0.0]]  # qelAvA scores 0 below two residues
    with pytest.raises(ValueError, match="threads must be at least 1"):
        qel.all_pairs(EXAMPLES, threads=0)
    with pytest.raises(ValueError, match="method must be"):
        qel.all_pairs(EXAMPLES, "-sw")
    with pytest.raises(TypeError):
        qel.all_pairs([None, EXAMPLES[0]])
