"""SCOP40 data for the statistics of stats/: the classification, the split
into two halves, and the scores of the programs (all-pairs profile scores,
refined TM-scores), shared by fit_models.py and bench/stats/.

The split: the domains of each fold, in the order of their SCOPe ids, are
dealt alternately to half A and half B, with one running count over the
folds in the order of their names, so each half holds about half of every
fold (and so about half of each fold's pairs) and no domain is in both.
"""
import os
import subprocess
from collections import defaultdict

import numpy as np


def load_lookup(data):
    sccs = {}
    with open(os.path.join(data, "lookup.tsv")) as f:
        for line in f:
            sid, code = line.split()
            sccs[sid] = code.split(".")
    return sccs


def fold_of(code):
    return ".".join(code[:2])


def split_halves(ids, sccs):
    """(half A, half B) as sorted lists of domain ids."""
    by_fold = defaultdict(list)
    for sid in ids:
        by_fold[fold_of(sccs[sid])].append(sid)
    a, b, count = [], [], 0
    for fold in sorted(by_fold):
        for sid in sorted(by_fold[fold]):
            (a if count % 2 == 0 else b).append(sid)
            count += 1
    return sorted(a), sorted(b)


def write_list(path, pdbdir, ids):
    with open(path, "w") as f:
        for sid in ids:
            f.write(os.path.join(pdbdir, sid) + "\n")


def program(bindir, folder, name):
    return os.path.join(bindir, folder, name)


def read_names(path):
    """(paths, lengths) of a names file."""
    paths, lengths = [], []
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 2 and fields[1].isdigit():
                paths.append(fields[0])
                lengths.append(int(fields[1]))
    return paths, np.array(lengths)


def read_ava(text, n):
    """qelAvA's upper triangle as a full symmetric n x n matrix (diagonal 0)."""
    m = np.zeros((n, n))
    lines = text.split("\n")
    for i in range(n):
        vals = [float(v) for v in lines[i].split("\t") if v != ""]
        m[i, i + 1:] = vals
        m[i + 1:, i] = vals
    return m


def profile_matrix(bindir, list_file, method, tmp):
    """Names (ids), lengths and the all-pairs profile score matrix of method
    (-sw1, -sw2, -nw1 or -nw2) over the files of list_file; the database's
    names file and qelAvA's output are left in tmp (db-METHOD.names, .out)."""
    db = os.path.join(tmp, "db" + method)
    subprocess.run([program(bindir, "mkdb", "qelMkDB"), "-q", "--avadb", db, method, "--list", list_file],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    paths, lengths = read_names(db + ".names")
    out = subprocess.run([program(bindir, "allpairs", "qelAvA"), db, method[:3]], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    with open(db + ".out", "w") as f:
        f.write(out)
    return [os.path.basename(p) for p in paths], lengths, read_ava(out, len(paths))


def table_backgrounds(bindir, tmp, method):
    """qelTable's background of every entry of profile_matrix's database:
    {column: array}."""
    db = os.path.join(tmp, "db" + method)
    out = subprocess.run([program(bindir, "tables", "qelTable"), method, db + ".names", db + ".out",
                          "--backgrounds", "-"], check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True).stdout
    return parse_table(out)


def gumbel_log_sf_of(scores, lengths, bg, rows):
    """log P(S >= score) under the Gumbel of each pair's row entry (rows: its
    index), from a table_backgrounds result."""
    mu = bg["location"][rows] + bg["slope"][rows] * (np.log(lengths) - bg["centre"][rows])
    return gumbel_logsf((scores - mu) / bg["scale"][rows])


def refined_pairs(bindir, list_file, k, extra=(), threads=None):
    """qelRefine's table over list_file as {column: array} with ids in
    'query' and 'target'."""
    cmd = [program(bindir, "refine", "qelRefine"), "-k", str(k), "-l", list_file] + list(extra)
    if threads:
        cmd[1:1] = ["-t", str(threads)]
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, text=True).stdout
    return parse_table(out)


def parse_table(text):
    lines = [l for l in text.split("\n") if l]
    header = lines[0].split("\t")
    cols = {h: [] for h in header}
    for line in lines[1:]:
        for h, v in zip(header, line.split("\t")):
            cols[h].append(v)
    result = {}
    for h, vals in cols.items():
        if h in ("query", "target", "name_i", "name_j", "name"):
            result[h] = [os.path.basename(v) for v in vals]
            continue
        try:
            result[h] = np.array([float(v) if v != "" else np.nan for v in vals])
        except ValueError:
            result[h] = vals
    return result


def gumbel_logsf(u):
    """log P(S >= s) at u = (s - location) / scale."""
    t = np.exp(-np.clip(u, -700, 700))
    return np.where(u > 30, -u + np.log1p(-0.5 * np.exp(-np.clip(u, 30, 700))), np.log(-np.expm1(-t)))


def gumbel_sf(u):
    return -np.expm1(-np.exp(-np.clip(u, -700, 700)))
