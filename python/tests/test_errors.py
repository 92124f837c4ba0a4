"""Bad input is a Python exception with the programs' message, never a crash:
unusable files, damaged and mutated files, and arrays of every wrong kind."""

import errno
import gzip
import os
import random
import re

import numpy as np
import pytest

import qel
from conftest import EXAMPLES, FIXTURES, TWINS


def test_files_that_cannot_be_read(tmp_path):
    missing = str(tmp_path / "missing.pdb")
    with pytest.raises(FileNotFoundError) as caught:
        qel.read_chain(missing)
    assert caught.value.errno == errno.ENOENT and caught.value.filename == missing
    with pytest.raises(IsADirectoryError):
        qel.read_chain(str(tmp_path))
    with pytest.raises(FileNotFoundError):
        qel.compare(missing, EXAMPLES[0])
    with pytest.raises(TypeError, match="read_chain takes a path"):
        qel.read_chain(42)
    # The C library would read the name up to the NUL: examples/1sp1.pdb.
    with pytest.raises(ValueError, match="embedded null byte"):
        qel.read_chain(EXAMPLES[0] + "\0.gz")
    with pytest.raises(ValueError, match="embedded null byte"):
        qel.Client(names=EXAMPLES[0] + "\0x")
    with pytest.raises(ValueError, match="embedded null byte"):
        qel.Client("127.0.0.1\0evil")


@pytest.mark.parametrize("content, message", [
    (b"", "no C-alpha atoms"),
    (b"HEADER    nothing here\nREMARK   no atoms\n", "no C-alpha atoms"),
    (gzip.compress(open(EXAMPLES[0], "rb").read())[:200], "damaged or truncated gzip data"),
    (b"data_x\nloop_\n_atom_site.id\n_atom_site.Cartn_x\n1\n", "Wrong number of values in the loop"),
    (b"data_broken\nloop_\n_atom_site.id 'unterminated\n", ""),
    (b"ATOM  " + b"x" * (70 * 1024) + b"\n", "line"),
])
def test_damaged_files_are_value_errors(tmp_path, content, message):
    path = tmp_path / "damaged.pdb"
    path.write_bytes(content)
    with pytest.raises(ValueError, match=message) as caught:
        qel.read_chain(str(path))
    assert str(caught.value).startswith(str(path) + ": ")
    with pytest.raises(ValueError):
        qel.read_chain(content)


def test_a_chain_that_is_not_there_names_the_chains_that_are():
    path = os.path.join(FIXTURES, "fab_1a0q.pdb")
    expected = path + ": no chain Q; chains with C-alpha atoms: L, H"
    with pytest.raises(ValueError, match="^" + re.escape(expected) + "$"):
        qel.read_chain(path, "Q")
    with pytest.raises(ValueError, match="^" + re.escape(expected) + "$"):
        qel.read_chain(path + ":Q")


def mutants(data, count, seed):
    """Seeded damage: flipped bytes, cut ends, lost and doubled stretches."""
    rng = random.Random(seed)
    for _ in range(count):
        b = bytearray(data)
        for _ in range(rng.randint(1, 8)):
            kind = rng.randrange(4)
            at = rng.randrange(len(b))
            if kind == 0:
                b[at] = rng.randrange(256)
            elif kind == 1:
                del b[at:]
            elif kind == 2:
                del b[at:at + rng.randint(1, 200)]
            else:
                b[at:at] = b[at:at + rng.randint(1, 200)]
            if not b:
                b = bytearray(b"\n")
        yield bytes(b)


@pytest.mark.parametrize("path", [EXAMPLES[0], os.path.join(TWINS, "3znf.cif.gz"),
                                  os.path.join(FIXTURES, "fab_1a0q.cif"), os.path.join(FIXTURES, "altloc_1fx2.pdb")])
def test_mutated_files_read_or_raise_and_what_reads_compares(path):
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".gz"):
        data = gzip.decompress(data)
    reference = qel.read_chain(EXAMPLES[1])
    outcomes = {"read": 0, "refused": 0}
    for k, mutant in enumerate(mutants(data, 150, seed=sum(os.path.basename(path).encode()))):
        for source in (mutant, gzip.compress(mutant)):
            try:
                chain = qel.read_chain(source, name="mutant-%d" % k)
            except ValueError:
                outcomes["refused"] += 1
                continue
            outcomes["read"] += 1
            assert len(chain.sequence) == len(chain) == len(chain.residue_ids)
            for method in ("-sw2", "-nw1"):
                try:
                    qel.compare(chain, reference, method)
                except ValueError as error:
                    assert "at least two are needed" in str(error) or "no C-alpha residue" in str(error)
            if len(chain) >= 3:
                qel.refine(chain, reference)
            qel.all_pairs([chain, reference])
    assert outcomes["read"] > 0


@pytest.mark.parametrize("value", ["     nan", "     inf", "  1e+300", "-9999999"])
def test_files_with_unusable_coordinates_are_refused_or_compare_without_a_crash(value):
    with open(EXAMPLES[0]) as f:
        lines = f.read().split("\n")
    k = next(k for k, line in enumerate(lines) if line.startswith("ATOM") and line[12:16] == " CA ")
    lines[k] = lines[k][:30] + value + lines[k][38:]
    try:
        chain = qel.read_chain("\n".join(lines))
    except ValueError:
        return
    other = qel.read_chain(EXAMPLES[1])
    for method in ("-sw2", "-nw2"):
        qel.compare(chain, other, method)
    qel.refine(chain, other)
    qel.all_pairs([chain, other])


GOOD = np.array([[0.0, 0.0, 0.0], [3.8, 0.0, 0.0], [3.8, 3.8, 0.0]])


@pytest.mark.parametrize("ca, error, message", [
    (np.array([[0.0, np.nan, 0.0], [1, 2, 3]]), ValueError, 'residue 1 of chain "": C-alpha y = nan'),
    (np.array([[0.0, 0.0, 0.0], [np.inf, 0, 0]]), ValueError,
     "residue 2 .*: C-alpha x = inf; coordinates must be finite and within 10000 Å of the origin"),
    (np.array([[0.0, 0.0, 0.0], [0, 0, -1.5e4]]), ValueError, "residue 2 .*: C-alpha z = -15000"),
    (np.array([[1e300, 0.0, 0.0]]), ValueError, "residue 1 .*: C-alpha x = inf"),
    (np.zeros((3,)), ValueError, r"\(n, 3\) array of coordinates, got shape \(3,\)"),
    (np.zeros((3, 2)), ValueError, r"got shape \(3, 2\)"),
    (np.zeros((3, 3, 1)), ValueError, r"got shape \(3, 3, 1\)"),
    (np.zeros((0, 3)), ValueError, "no residue"),
    (np.float64(1.0), ValueError, r"got shape \(\)"),
    (np.zeros((3, 3), dtype=complex), TypeError, "real numbers, got dtype complex128"),
    (np.zeros((3, 3), dtype=bool), TypeError, "got dtype bool"),
    (np.array([["a", "b", "c"]] * 3), TypeError, "got dtype <U1"),
    (np.array([[object()] * 3] * 3), TypeError, "got dtype object"),
    ([[0, 0, 0], [1, 2]], ValueError, ""),  # ragged: numpy refuses it
    ("not coordinates", ValueError, ""),
])
def test_unusable_arrays(ca, error, message):
    n = len(ca) if isinstance(ca, np.ndarray) and ca.ndim > 0 else 3
    with pytest.raises(error, match=message):
        qel.Chain(ca, "A" * n)


@pytest.mark.parametrize("sequence, ids, error, message", [
    ("AA", None, ValueError, "sequence has 2 letters for 3 C-alphas"),
    ("A-A", None, ValueError, r"sequence\[1\] is not an ASCII letter"),
    ("A A", None, ValueError, r"sequence\[1\]"),
    ("AÄA", None, ValueError, "letters for 3"),  # one letter, two bytes
    ("AAA", [1, 2], ValueError, "residue_ids has 2 entries for 3 C-alphas"),
    ("AAA", [1, 2, "x"], ValueError, r"residue_ids\[2\] = 'x' is not a residue number"),
    ("AAA", [1, 2, "12AB"], ValueError, r"residue_ids\[2\]"),
    ("AAA", [1, 2, 2 ** 40], ValueError, r"residue_ids\[2\]"),
    ("AAA", [1, 2, 3.5], TypeError, r"residue_ids\[2\] is neither a number nor a text"),
    ("AAA", "123", TypeError, "residue_ids must be a sequence"),
    ("AAA", 7, TypeError, "residue_ids must be a sequence"),
])
def test_unusable_letters_and_residue_numbers(sequence, ids, error, message):
    with pytest.raises(error, match=message):
        qel.Chain(GOOD, sequence, residue_ids=ids)


@pytest.mark.parametrize("state, message", [
    (("not", "a", "state"), "not the state of a qel.Chain"),
    ((GOOD, "AA", "x", "A", ["1", "2", "3"], ""), "sequence has 2 letters for 3 C-alphas"),
    ((GOOD * np.nan, "AAA", "x", "A", ["1", "2", "3"], ""), 'residue 1 of chain A: C-alpha x = nan'),
])
def test_damaged_pickled_state_is_refused(state, message):
    chain = qel.Chain.__new__(qel.Chain)
    with pytest.raises(ValueError, match=message):
        chain.__setstate__(state)
