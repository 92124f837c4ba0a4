"""refine(a, b) against qelRefine's table, and its superposition."""

import os

import numpy as np
import pytest

import qel
from conftest import EXAMPLES, globins, run


def refined_rows(paths, method):
    """qelRefine's rows of every pair (K above the input count), by (query, target)."""
    table = run("qelRefine", "-m", method, "-k", str(len(paths)), "-r", "mean", *paths).splitlines()
    assert table[0] == "query\ttarget\ttm_mean\ttm_query\ttm_target\trmsd\taligned_length\tprofile_score"
    rows = {}
    for line in table[1:]:
        fields = line.split("\t")
        rows[(fields[0], fields[1])] = fields[2:7]
    assert len(rows) == len(paths) * (len(paths) - 1)
    return rows


def shown(r, flipped):
    a, b = (r.tm_score_b, r.tm_score_a) if flipped else (r.tm_score_a, r.tm_score_b)
    return ["%g" % r.tm_mean, "%g" % a, "%g" % b, "%g" % r.rmsd, str(r.aligned_length)]


@pytest.mark.parametrize("paths, method", [
    (EXAMPLES, "-sw2"), (EXAMPLES, "-nw1"), ("globins", "-sw2"),
])
def test_every_pair_has_the_values_of_qelrefine(paths, method):
    if paths == "globins":
        paths = globins()
    chains = [qel.read_chain(p) for p in paths]
    rows = refined_rows(paths, method)
    # qelRefine refines each pair once, the earlier input as the first chain.
    for i in range(len(paths)):
        for j in range(i + 1, len(paths)):
            r = qel.refine(chains[i], chains[j], method)
            assert shown(r, False) == rows[(paths[i], paths[j])]
            assert shown(r, True) == rows[(paths[j], paths[i])]


def tm_score(moved, fixed, length):
    d0 = max(1.24 * np.cbrt(length - 15.0) - 1.8, 0.5)
    d2 = ((moved - fixed) ** 2).sum(axis=1)
    return (1.0 / (1.0 + d2 / (d0 * d0))).sum() / length


def test_the_superposition_moves_a_onto_b_with_the_score_of_the_shorter_chain():
    paths = globins()
    for first, second in [(paths[0], paths[1]), (paths[3], paths[-1]), (paths[-2], paths[5])]:
        a, b = qel.read_chain(first), qel.read_chain(second)
        r = qel.refine(a, b)
        rot, t = r.rotation, r.translation
        assert np.allclose(rot @ rot.T, np.eye(3), atol=1e-12) and np.linalg.det(rot) == pytest.approx(1.0)
        assert r.pairs.dtype == np.int64 and r.pairs.shape[1] == 2
        assert np.all(np.diff(r.pairs, axis=0) > 0)  # increasing in both chains
        moved = a.ca[r.pairs[:, 0]].astype(np.float64) @ rot.T + t
        fixed = b.ca[r.pairs[:, 1]].astype(np.float64)
        shorter = min(len(a), len(b))
        best = r.tm_score_a if len(a) == shorter else r.tm_score_b
        assert tm_score(moved, fixed, shorter) == pytest.approx(best, rel=1e-9)
        close = np.sqrt(((moved - fixed) ** 2).sum(axis=1)) < 5.0
        assert close.sum() == r.aligned_length


def test_a_rigid_copy_refines_to_one_and_short_chains_are_refused():
    a = qel.read_chain(EXAMPLES[0])
    turn = np.array([[0.0, -1.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 1.0]])
    copy = qel.Chain(a.ca.astype(np.float64) @ turn.T + [10.0, -4.0, 2.5], a.sequence)
    r = qel.refine(a, copy)
    assert r.tm_score_a == pytest.approx(1.0) and r.rmsd == pytest.approx(0.0, abs=1e-3)
    assert np.allclose(r.rotation, turn, atol=1e-5) and np.allclose(r.translation, [10.0, -4.0, 2.5], atol=1e-3)
    two = qel.Chain([[0, 0, 0], [3.8, 0, 0]], "GG", name="two")
    with pytest.raises(ValueError, match="^two: fewer than three C-alpha atoms$"):
        qel.refine(a, two)
    with pytest.raises(ValueError, match="method must be"):
        qel.refine(a, a, "-xx")
    assert os.path.basename(EXAMPLES[0]) in repr(a)
