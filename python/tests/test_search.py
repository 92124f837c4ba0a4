"""search() against qelSearch's table: queries against targets, against each
other, against a database; columns, frames and refusals."""

import os

import numpy as np
import pytest

import qel
from conftest import EXAMPLES, as_text, globins, run

# Small target sets: E-values from the fallback model, said once a search.
pytestmark = pytest.mark.filterwarnings("ignore:E-values of .* from the fallback model")


def qelsearch_rows(*args):
    lines = run("qelSearch", "-q", *args).splitlines()
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:]]


@pytest.mark.parametrize("method, options, arguments", [
    ("-sw2", {}, []),
    ("-nw1", {"top": 3, "results": 2}, ["-k", "3", "-n", "2"]),
    ("-sw1", {"rank_by": "query"}, ["--rank-by", "query"]),
])
def test_queries_against_targets_give_qelsearchs_rows(method, options, arguments):
    queries = [EXAMPLES[1], EXAMPLES[-1]]
    rows = qel.search(queries, EXAMPLES, method=method, **options)
    shown = qelsearch_rows("-m", method, *arguments, *queries, "--target", *EXAMPLES)
    assert as_text(rows) == shown
    assert list(rows[0]) == list(qel.SEARCH_COLUMNS)
    assert rows[0]["target"] == rows[0]["query"] and rows[0]["tm_query"] == 1.0


@pytest.mark.parametrize("paths, both_ways", [(EXAMPLES, False), (EXAMPLES, True), ("globins", False)])
def test_chains_against_each_other_give_qelsearchs_rows(paths, both_ways):
    if paths == "globins":
        paths = globins()
    chains = [qel.read_chain(p) for p in paths]
    rows = qel.search(chains, both_ways=both_ways, top=10)
    shown = qelsearch_rows("-k", "10", *(["-b"] if both_ways else []), *paths)
    assert as_text(rows) == shown
    assert all(row["query"] != row["target"] for row in rows)


def test_a_database_of_targets_gives_qelsearchs_rows(tmp_path):
    database = str(tmp_path / "examples.ava")
    run("qelMkDB", "-q", "-sw2", "--avadb", database, *EXAMPLES)
    rows = qel.search(EXAMPLES[:2], target_db=database)
    assert as_text(rows) == qelsearch_rows(*EXAMPLES[:2], "--target-db", database)
    with pytest.raises(ValueError):
        qel.search(EXAMPLES[:2], target_db=database, method="-nw2")  # built with another method


def test_columns_and_frames():
    m8 = ["query", "target", "fident", "alnlen", "mismatch", "gapopen", "qstart", "qend", "tstart", "tend", "evalue",
          "bits"]
    rows = qel.search(EXAMPLES[0], EXAMPLES, columns=m8)
    lines = run("qelSearch", "-q", "-f", "m8", EXAMPLES[0], "--target", *EXAMPLES).splitlines()
    assert ["\t".join(row.values()) for row in as_text(rows)] == lines
    assert set(qel.column_catalogue()) >= set(qel.SEARCH_COLUMNS) | set(m8)
    pandas = pytest.importorskip("pandas")
    frame = qel.search(EXAMPLES[0], EXAMPLES, columns="tm_mean", as_frame=True)
    assert isinstance(frame, pandas.DataFrame) and list(frame.columns) == ["tm_mean"]
    assert frame["tm_mean"].tolist() == [row["tm_mean"] for row in qel.search(EXAMPLES[0], EXAMPLES)]


def test_the_same_rows_for_every_thread_count():
    chains = [qel.read_chain(p) for p in globins()]
    assert qel.search(chains[:4], chains, threads=1) == qel.search(chains[:4], chains)


def test_what_the_search_refuses(tmp_path):
    two = qel.Chain(np.array([[0, 0, 0], [3.8, 0, 0]], float), "GG", name="two")
    cases = [
        (lambda: qel.search([EXAMPLES[0], two], EXAMPLES), "^two: fewer than three C-alpha atoms$"),
        (lambda: qel.search(EXAMPLES[0]), "one chain and no targets"),
        (lambda: qel.search(EXAMPLES[0], EXAMPLES, columns=["tm_mean", "nonsense"]), "columns: .*nonsense"),
        (lambda: qel.search(EXAMPLES[0], EXAMPLES, rank_by="best"), "rank_by must be mean or query"),
        (lambda: qel.search(EXAMPLES[0], EXAMPLES, top=0), "top must be a whole number from 1"),
        (lambda: qel.search(EXAMPLES[0], EXAMPLES, method="-sw"), "method must be"),
        (lambda: qel.search(EXAMPLES[0], EXAMPLES, target_db="x.ava"), "targets or target_db, not both"),
        (lambda: qel.search(EXAMPLES[0], target_db=str(tmp_path / "missing.ava")), "missing.ava"),
        (lambda: qel.search([], EXAMPLES), "no query"),
    ]
    for call, message in cases:
        with pytest.raises(ValueError, match=message):
            call()
    assert os.path.exists(EXAMPLES[0])
