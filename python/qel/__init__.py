"""qel: protein structure comparison by backbone profiles, in process.

The toolkit's own code with numpy arrays in and out: the values are those
the programs print (qelOvO, qelAvA, qelRefine, qelQuery). Every computation
runs without the GIL. See docs/python.md.

    >>> import qel
    >>> a = qel.read_chain("examples/1sp1.pdb")
    >>> b = qel.read_chain("examples/1hpv.pdb:B")
    >>> qel.compare(a, b, "-sw2").rmsd
"""

import os

from . import _qel
from ._qel import Chain, Comparison, Refinement, __version__

__all__ = [
    "Chain", "Comparison", "Refinement", "Client", "METHODS", "read_chain", "read_chains", "compare", "refine",
    "all_pairs", "search", "SEARCH_COLUMNS", "column_catalogue", "__version__",
]

#: The profile methods, as the programs name them.
METHODS = ("-nw1", "-nw2", "-sw1", "-sw2")


def _is_gemmi_structure(source):
    return type(source).__module__ == "gemmi" and hasattr(source, "make_mmcif_document")


def _read(source, chain, model, name, all_chains):
    if isinstance(source, Chain):
        raise TypeError("already a qel.Chain")
    if model is None:
        model = 0
    elif isinstance(model, bool) or not isinstance(model, int) or model < 1:
        raise ValueError("model must be a model number from 1 (or None)")
    if _is_gemmi_structure(source):
        # Written as mmCIF and read back, so that the chain is chosen and
        # read by the same rules as a file's.
        text = source.make_mmcif_document().as_string().encode()
        return _qel._read_text(text, name or source.name or "<gemmi>", chain, all_chains, model)
    if isinstance(source, (bytes, bytearray, memoryview)):
        return _qel._read_text(bytes(source), name or "<bytes>", chain, all_chains, model)
    if isinstance(source, str) and "\n" in source:
        return _qel._read_text(source.encode(), name or "<text>", chain, all_chains, model)
    if isinstance(source, (str, os.PathLike)):
        return _qel._read_file(os.fspath(source), chain, all_chains, model)
    raise TypeError("read_chain takes a path, the text or bytes of a file, or a gemmi.Structure; got "
                    + type(source).__name__)


def read_chain(source, chain=None, *, model=None, name=None):
    """The C-alpha chain of a structure: PDB or mmCIF, plain or gzip.

    source is a path ("PATH:CHAIN" or "PATH:CHAIN:MODEL" when neither chain
    nor model is given), the bytes or text of a file (text must hold a
    newline), or a gemmi.Structure. chain names the chain (by default the
    first one with C-alphas), model the model by its number (by default the
    first). name stands for bytes, text or a gemmi structure in messages and
    in Chain.name. Errors: OSError (FileNotFoundError, ...) when the file
    cannot be opened, ValueError with the programs' message otherwise.
    """
    return _read(source, chain, model, name, False)[0]


def read_chains(source, *, model=None, name=None):
    """Every chain of a structure (of its first model, or model) that has C-alphas, in file order."""
    return _read(source, None, model, name, True)


def _chain(x):
    return x if isinstance(x, Chain) else read_chain(x)


def compare(a, b, method="-sw2"):
    """Align a and b by their profiles, as "qelOvO METHOD a b" does.

    a and b are Chains or anything read_chain takes. The result holds
    qelOvO's report and values, the aligned pairs, the superposition of a
    onto b and its TM-scores (see Comparison).
    """
    return _qel._compare(_chain(a), _chain(b), method)


def refine(a, b, method="-sw2"):
    """Refine the profile alignment of a and b on the TM-score scale, as qelRefine does.

    Chains need three C-alphas. The superposition moves a onto b.
    """
    return _qel._refine(_chain(a), _chain(b), method)


def all_pairs(chains, method="-sw2", *, threads=None, normalised=False):
    """The (n, n) float32 matrix of the profile scores of every pair.

    Entry (i, j) is what qelAvA prints for the pair of a database of these
    chains built with the method ("-sw2": qelMkDB -sw2, qelAvA -sw); the
    matrix is symmetric, its diagonal 0. normalised=True divides local
    scores by sqrt((Li - 1) (Lj - 1)) as the search does. threads: all cores
    by default.
    """
    return _qel._all_pairs([_chain(c) for c in chains], method, threads, normalised)


#: The columns of search()'s rows by default (qelSearch's tsv columns).
SEARCH_COLUMNS = tuple(_qel._search_columns())


def _chains(x):
    if isinstance(x, (Chain, str, os.PathLike)):
        x = [x]
    return [_chain(c) for c in x]


def _positive(name, value):
    if isinstance(value, bool) or not isinstance(value, int) or value < 1 or value > 0xFFFFFFFF:
        raise ValueError(name + " must be a whole number from 1")
    return value


def search(queries, targets=None, *, method="-sw2", top=200, results=None, rank_by="mean", both_ways=False,
           threads=None, columns=None, target_db=None, target_names=None, max_evalue=None, min_prob=None,
           as_frame=False):
    """Every query against the targets, as qelSearch searches: the profile
    scores pick each query's top candidates, the refinement ranks them.

    queries and targets are Chains or anything read_chain takes (one or a
    list; chains of three C-alphas or more). Without targets the queries are
    searched against each other, each pair refined once (qelRefine's
    search; both_ways=True makes a refined pair a hit of both chains).
    target_db searches a qelMkDB --avadb database instead (target_names: its
    names file, default DB.names). top: candidates refined per query;
    results: rows per query at most (None: every candidate); rank_by "mean"
    or "query"; max_evalue and min_prob keep the rows whose E-value (same-fold
    probability) is at most (at least) that, as qelSearch --max-evalue and
    --min-prob do. Rows: dicts of qelSearch's columns (SEARCH_COLUMNS, or
    columns= from its catalogue, see column_catalogue()), in query order,
    each query's best first; a pandas DataFrame with as_frame=True.
    """
    if rank_by not in ("mean", "query"):
        raise ValueError("rank_by must be mean or query, not " + repr(rank_by))
    if targets is not None and target_db is not None:
        raise ValueError("targets or target_db, not both")
    request = _qel._SearchRequest()
    request.method = method
    request.top = _positive("top", top)
    request.results = 0 if results is None else _positive("results", results)
    request.rank_by_query = rank_by == "query"
    request.both_ways = bool(both_ways)
    request.threads = 0 if threads is None else _positive("threads", threads)
    if columns is not None:
        columns = [columns] if isinstance(columns, str) else list(columns)
        if not columns or any("," in name for name in columns):
            raise ValueError("columns: give one or more names of column_catalogue()")
        request.columns = ",".join(columns)
    if max_evalue is not None:
        if not isinstance(max_evalue, (int, float)) or not max_evalue >= 0 or max_evalue == float("inf"):
            raise ValueError("max_evalue must be a finite number of at least 0")
        request.max_evalue = float(max_evalue)
    if min_prob is not None:
        if not isinstance(min_prob, (int, float)) or not 0 <= min_prob <= 1:
            raise ValueError("min_prob must be a number from 0 to 1")
        request.min_prob = float(min_prob)
    if target_db is not None:
        request.target_db = os.fspath(target_db)
        if target_names is not None:
            request.target_names = os.fspath(target_names)
    rows = _qel._search(_chains(queries), None if targets is None else _chains(targets), request)
    return _frame(rows, columns or list(SEARCH_COLUMNS)) if as_frame else rows


def column_catalogue():
    """Every column search() can give: {name: meaning}."""
    return _qel._column_catalogue()


def _frame(rows, columns):
    try:
        import pandas
    except ImportError as error:
        raise ImportError("as_frame=True needs pandas (Debian: python3-pandas)") from error
    return pandas.DataFrame(rows, columns=columns)


class Client(_qel._Client):
    """Searches on a running qelSrv.

    Client(host="127.0.0.1", port=20000, names=None, database=None, timeout=60)

    names is the database's names file (qelMkDB writes DB.names): hits get
    the target's path, chain and length. It is checked against the database
    beside it (or the one named by database) as qelQuery checks it.
    """

    def __init__(self, host="127.0.0.1", port=20000, names=None, *, database=None, timeout=60):
        super().__init__(host, port, None if names is None else os.fspath(names),
                         None if database is None else os.fspath(database), timeout)

    def search(self, queries, n=10, *, normalised=False, as_frame=False):
        """The n best hits of each query: a list of dicts, or a pandas DataFrame.

        queries is one Chain (or path) or a list of them. Keys: query,
        query_chain, rank, target, target_chain, index, raw, norm,
        query_length, target_length, evalue, prob, evalue_source (qelQuery
        --format tsv's columns; the target fields and E-values are None
        without a names file). normalised=True ranks by the
        normalised score (qelQuery -k 1). ConnectionError when the daemon
        cannot be reached or does not answer in time.
        """
        rows = self._search(_chains(queries), n, normalised)
        return _frame(rows, self.columns()) if as_frame else rows

    def __repr__(self):
        return "<qel.Client {}:{}{}>".format(self.host, self.port, "" if self.names is None else " names " + self.names)
