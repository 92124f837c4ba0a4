"""Chains: read from files, bytes, text and gemmi structures through the
toolkit's reader, made from arrays, and the coordinates seen without a copy."""

import gc
import gzip
import os
import pickle
import re

import numpy as np
import pytest

import qel
from conftest import EXAMPLES, FIXTURES, TWINS


def same_chain(x, y):
    assert x.chain == y.chain
    assert x.sequence == y.sequence
    assert x.residue_ids == y.residue_ids
    assert np.array_equal(x.ca, y.ca)


def example(name):
    return os.path.join(os.path.dirname(EXAMPLES[0]), name)


@pytest.mark.parametrize("name", [os.path.basename(p)[:-4] for p in EXAMPLES])
def test_a_pdb_file_and_its_gzip_mmcif_twin_give_the_same_chain(name):
    pdb = qel.read_chain(example(name + ".pdb"))
    cif = qel.read_chain(os.path.join(TWINS, name + ".cif.gz"))
    same_chain(pdb, cif)
    assert pdb.name == example(name + ".pdb")
    assert len(pdb) == len(pdb.sequence) == pdb.ca.shape[0] > 0


@pytest.mark.parametrize("fixture, chain, length, ids", [
    ("fab_1a0q", "H", None, ["51", "52", "52A", "53"]),  # insertion codes kept
    ("fab_1a0q", "L", None, []),
    ("hemoglobin_2hhb", "B", 3, []),
    ("lac_dna_1lcd", None, None, []),    # the protein after the DNA
    ("ubiquitin_nmr_1d3z", None, 3, []),  # the first model only
    ("mse_1a8o", None, None, []),
])
def test_chains_are_chosen_and_read_by_the_toolkit_rules(fixture, chain, length, ids):
    pdb = os.path.join(FIXTURES, fixture + ".pdb")
    by_argument = qel.read_chain(pdb if chain is None else pdb + ":" + chain)
    by_keyword = qel.read_chain(pdb, chain)
    mmcif = qel.read_chain(os.path.join(FIXTURES, fixture + ".cif"), chain)
    for other in (by_keyword, mmcif):
        same_chain(by_argument, other)
    if chain is not None:
        assert by_argument.chain == chain
    if length is not None:
        assert len(by_argument) == length
    found = by_argument.residue_ids
    for k in range(len(ids) - 1):
        assert found.index(ids[k]) + 1 == found.index(ids[k + 1])
    assert set(by_argument.sequence) <= set("ACDEFGHIKLMNPQRSTVWYBZX")


@pytest.mark.parametrize("ensemble", ["ubiquitin_nmr_1d3z.pdb", "ubiquitin_nmr_1d3z.cif"])
def test_a_model_of_an_ensemble_by_argument_and_by_keyword(ensemble):
    path = os.path.join(FIXTURES, ensemble)
    first, second = qel.read_chain(path), qel.read_chain(path, model=2)
    same_chain(second, qel.read_chain(path + ":A:2"))
    same_chain(second, qel.read_chain(path, "A", model=2))
    same_chain(first, qel.read_chain(path, model=1))
    assert first.sequence == second.sequence and not np.array_equal(first.ca, second.ca)
    assert [c.chain for c in qel.read_chains(path, model=2)] == ["A"]
    with pytest.raises(ValueError, match=re.escape(path + ": no model 9 (the file has 2 models)")):
        qel.read_chain(path, model=9)
    for model in (0, -1, 1.0, True):
        with pytest.raises(ValueError, match="model must be a model number"):
            qel.read_chain(path, model=model)


def test_every_chain_of_a_file_in_file_order():
    chains = qel.read_chains(os.path.join(FIXTURES, "hemoglobin_2hhb.pdb"))
    assert [c.chain for c in chains] == ["A", "B"]
    same_chain(chains[1], qel.read_chain(os.path.join(FIXTURES, "hemoglobin_2hhb.pdb"), "B"))
    assert "82C" in qel.read_chain(os.path.join(FIXTURES, "fab_1a0q.pdb"), "H").residue_ids


@pytest.mark.parametrize("path", [example("1sp1.pdb"), os.path.join(TWINS, "1hpv.cif.gz"),
                                  os.path.join(FIXTURES, "fab_1a0q.cif")])
def test_bytes_and_text_read_as_the_file_does(path):
    with open(path, "rb") as f:
        data = f.read()
    from_file = qel.read_chain(path)
    same_chain(qel.read_chain(data), from_file)
    same_chain(qel.read_chain(bytearray(data)), from_file)
    text = gzip.decompress(data).decode() if path.endswith(".gz") else data.decode()
    from_text = qel.read_chain(text, name="upload")
    same_chain(from_text, from_file)
    assert from_text.name == "upload"
    assert qel.read_chain(data).name == "<bytes>"


@pytest.mark.parametrize("path, chain", [
    (example("1sp1.pdb"), None), (example("bpti.pdb"), None), (os.path.join(TWINS, "1hpv.cif.gz"), "B"),
    (os.path.join(FIXTURES, "fab_1a0q.pdb"), "H"), (os.path.join(FIXTURES, "lac_dna_1lcd.cif"), None),
    (os.path.join(FIXTURES, "ubiquitin_nmr_1d3z.pdb"), None),
])
def test_a_gemmi_structure_gives_the_chain_of_its_file(path, chain):
    gemmi = pytest.importorskip("gemmi")
    structure = gemmi.read_structure(path)
    from_gemmi = qel.read_chain(structure, chain)
    same_chain(from_gemmi, qel.read_chain(path, chain))
    assert from_gemmi.name == (structure.name or "<gemmi>")


def test_the_coordinates_are_a_read_only_view_that_keeps_the_chain_alive():
    chain = qel.read_chain(example("1sp1.pdb"))
    ca = chain.ca
    assert ca.dtype == np.float32 and ca.shape == (29, 3) and ca.flags.c_contiguous
    assert np.shares_memory(ca, chain.ca)  # the same storage each time: no copy
    with pytest.raises(ValueError):
        ca[0, 0] = 1.0
    expected = ca.copy()
    del chain
    gc.collect()
    assert np.array_equal(ca, expected)


def test_an_array_chain_reads_float64_as_the_files_do_and_any_strides():
    chain = qel.read_chain(os.path.join(FIXTURES, "fab_1a0q.pdb"), "H")
    wide = np.zeros((len(chain), 5))
    wide[:, 1:4] = chain.ca.astype(np.float64)
    made = qel.Chain(wide[:, 1:4], chain.sequence, name="fab", chain="H", residue_ids=chain.residue_ids)
    same_chain(made, chain)
    assert made.name == "fab"
    backwards = qel.Chain(chain.ca[::-1], chain.sequence[::-1])
    assert np.array_equal(backwards.ca, chain.ca[::-1])
    assert backwards.residue_ids == [str(k) for k in range(1, len(chain) + 1)]
    assert qel.Chain(np.arange(12, dtype=np.int16).reshape(4, 3), "ACDE").ca[3].tolist() == [9, 10, 11]
    numbered = qel.Chain(chain.ca[:3], "AAA", residue_ids=[np.int64(7), 8, "8A"])
    assert numbered.residue_ids == ["7", "8", "8A"]


def test_an_array_chain_compares_as_the_file_it_came_from():
    a, b = qel.read_chain(example("1sp1.pdb")), qel.read_chain(example("3znf.pdb"))
    copy = qel.Chain(a.ca.astype(np.float64), a.sequence)
    assert qel.compare(copy, b).report == qel.compare(a, b).report


def test_chains_pickle():
    chain = qel.read_chain(os.path.join(FIXTURES, "fab_1a0q.pdb"), "H")
    back = pickle.loads(pickle.dumps(chain))
    same_chain(back, chain)
    assert back.name == chain.name and back.messages == chain.messages


def test_bytes_of_a_damaged_file_read_back_in_names_ids_messages_and_pickles():
    # Chain name, and the insertion code and name of the first residue, made bytes
    # that are not UTF-8, as a damaged file can hold them.
    with open(example("1sp1.pdb"), "rb") as f:
        lines = f.read().split(b"\n")
    atoms = [k for k, line in enumerate(lines) if line.startswith(b"ATOM ")]
    for k in atoms:
        lines[k] = lines[k][:21] + b"\xe9" + lines[k][22:]
    number = lines[atoms[0]][22:26]
    for k in atoms:
        if lines[k][22:26] == number:
            lines[k] = lines[k][:17] + b"Z\xf4Z" + lines[k][20:26] + b"\xf4" + lines[k][27:]
    chain = qel.read_chain(b"\n".join(lines))
    assert chain.chain == b"\xe9".decode("utf-8", "surrogateescape")
    assert chain.residue_ids[0].encode("utf-8", "surrogateescape") == b"1\xf4"
    assert "\\xf4" in chain.messages
    back = pickle.loads(pickle.dumps(chain))
    same_chain(back, chain)
    assert back.messages == chain.messages
    repr(chain)


def test_reader_messages_are_kept_and_unknown_residues_read_as_x(tmp_path):
    with open(example("1sp1.pdb")) as f:
        text = f.read()
    first = text.index("\nATOM ") + 1
    residue = text[first + 17:first + 20]
    odd = text.replace(" " + residue + " A   1", " ZZZ A   1")
    assert odd != text
    chain = qel.read_chain(odd)
    assert chain.sequence[0] == "X"
    assert chain.messages == "error : ZZZ\n"
    assert qel.read_chain(example("1sp1.pdb")).messages == ""
