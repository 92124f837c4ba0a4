#!/usr/bin/python3
"""How sure the hits are, measured on ../shared/scop40 (925 domains):

- calibration: the mean number of false positives (hits of another fold) per
  query with an E-value of at most 0.01, 1 and 10, for the profile E-values
  (qelTable's, each entry's own background; qelRefine's first stage) and the
  refined E-values (qelRefine -e), and a plot of observed against expected
  false positives per query (log axes);
- one threshold for all queries: every query's hits pooled and ranked by
  E-value (or probability or score), walked down to one false positive per
  query; sensitivity = same-fold hits found / all same-fold ordered pairs,
  for our E-values and probability and for the peers ranked the same way
  (TM-align's two TM-scores from an all-pairs file, qelRefine's tm_mean,
  qelAvA -sw's raw score);
- the models fitted once (stats/models.tsv, fitted on half A by
  stats/fit/fit_models.py) judged on half B: half B searched on its own
  (qelRefine -e), the share of hits with prob >= 0.5 that share the query's
  fold, the probability's reliability, the refined E-values' calibration,
  and the fallback model's calibration on databases of half B too small for
  a fit per query;
- with --cost: what the E-values cost a search of 20,350 members (SCOP40
  22 times over) through qelSrv: qelQuery's named table (every score asked
  for, each query's background fitted) against its plain lines (-n 10), in
  turns, medians; in one process (fit_cost) the round trip asking for 10
  records, asking for every record, and the fit on that answer; and the fit
  alone (bench_background_fit).

  /usr/bin/python3 bench/stats/scop40_statistics.py [--bin build/release]
      [--tmalign-pairs FILE] [--plot docs/statistics-calibration.png] [--cost]

Needs python3-numpy and python3-matplotlib; --cost binds ports, so as root it
runs in a network namespace of its own.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "stats", "fit"))
import scop40_data as sd  # noqa: E402

LEVELS = (0.01, 1.0, 10.0)


class Pairs:
    """Scores of ordered (query, target) pairs as arrays over index pairs."""

    def __init__(self, ids, sccs):
        self.ids = ids
        self.index = {s: k for k, s in enumerate(ids)}
        folds = np.array([sd.fold_of(sccs[s]) for s in ids])
        self.same = folds[:, None] == folds[None, :]
        np.fill_diagonal(self.same, False)
        self.n = len(ids)

    def matrix(self, table, column, queries="query", targets="target"):
        m = np.full((self.n, self.n), np.nan)
        qi = [self.index.get(s, -1) for s in table[queries]]
        ti = [self.index.get(s, -1) for s in table[targets]]
        for q, t, v in zip(qi, ti, table[column]):
            if q >= 0 and t >= 0 and q != t:
                m[q, t] = v
        return m


def false_positives(pairs, evalues, queries, levels):
    """Mean false positives per query at E <= each level (targets: all others)."""
    q = np.asarray(queries)
    e = evalues[q]
    other = ~pairs.same[q] & ~np.eye(pairs.n, dtype=bool)[q]
    return [float(((e <= x) & other).sum()) / len(q) for x in levels]


def pooled_sensitivity(pairs, key, queries, targets=None):
    """key: smaller is better, NaN for pairs without a hit (never reached).
    Walk the pooled ranking to one false positive per query."""
    q = np.asarray(queries)
    t = np.arange(pairs.n) if targets is None else np.asarray(targets)
    k = key[np.ix_(q, t)]
    same = pairs.same[np.ix_(q, t)]
    diag = q[:, None] == t[None, :]
    total = (same & ~diag).sum()
    have = ~np.isnan(k) & ~diag
    values, pos = k[have], same[have]
    order = np.argsort(values, kind="stable")
    fp = np.cumsum(~pos[order])
    tp = np.cumsum(pos[order])
    stop = np.searchsorted(fp, len(q))
    found = tp[stop] if stop < len(tp) else tp[-1] if len(tp) else 0
    return float(found) / total if total else float("nan")


def oracle_key(pairs, scores, queries):
    """A bound, not a method: each query's hits keyed by how many of its own
    hits of other folds score at least as high (the labels are used)."""
    key = np.full((pairs.n, pairs.n), np.nan)
    for q in queries:
        row = scores[q]
        ok = ~np.isnan(row)
        ok[q] = False
        neg = np.sort(row[ok & ~pairs.same[q]])
        count = len(neg) - np.searchsorted(neg, row[ok], side="left")
        key[q, ok] = count - 1e-9 * row[ok]
    return key


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, text=True, **kw).stdout


def pair_table(bindir, list_file, tmp, tag, method="-sw2"):
    """qelTable's pair table (every partner, with E-values) of the files of list_file."""
    db = os.path.join(tmp, tag)
    subprocess.run([sd.program(bindir, "mkdb", "qelMkDB"), "-q", "--avadb", db, method, "--list", list_file],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    matrix = run([sd.program(bindir, "allpairs", "qelAvA"), db, method[:3]])
    started = time.time()
    out = subprocess.run([sd.program(bindir, "tables", "qelTable"), method, db + ".names", "-"], input=matrix,
                         check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    table = sd.parse_table(out)
    table["query"], table["target"] = table["name_i"], table["name_j"]
    return table, time.time() - started, matrix, db


def tmalign_tables(path, pairs):
    """TM-align's TM-scores by the query's length and their mean, from the
    all-pairs file (a b length_a length_b aligned rmsd tm_by_a tm_by_b)."""
    by_query = np.full((pairs.n, pairs.n), np.nan)
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        ca, cb = header.index("a"), header.index("b")
        ta, tb = header.index("tm_by_a"), header.index("tm_by_b")
        for line in f:
            x = line.rstrip("\n").split("\t")
            a, b = pairs.index.get(x[ca]), pairs.index.get(x[cb])
            if a is None or b is None:
                continue
            by_query[a, b] = float(x[ta])
            by_query[b, a] = float(x[tb])
    mean = (by_query + by_query.T) / 2
    return by_query, mean


def reliability(prob, same, bins=(0, 0.1, 0.3, 0.5, 0.7, 0.9, 1.0001)):
    rows = []
    for lo, hi in zip(bins[:-1], bins[1:]):
        m = (prob >= lo) & (prob < hi)
        if m.any():
            rows.append((lo, min(hi, 1.0), int(m.sum()), float(prob[m].mean()), float(same[m].mean())))
    return rows


def calibration_plot(path, curves):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    grid = np.logspace(-4, 2, 61)
    fig, ax = plt.subplots(figsize=(6, 5), dpi=110)
    ax.plot(grid, grid, color="#888888", lw=1, ls="--", label="observed = expected")
    for label, (pairs, evalues, queries), style in curves:
        fp = false_positives(pairs, evalues, queries, grid)
        ax.plot(grid, np.maximum(fp, 1e-4), style, lw=1.8, label=label)
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlim(1e-4, 100)
    ax.set_ylim(1e-4, 100)
    ax.set_xlabel("E-value threshold (expected false positives per query)")
    ax.set_ylabel("observed false positives per query (hits of another fold)")
    ax.set_title("SCOP40: calibration of the E-values")
    ax.grid(True, which="major", alpha=0.3)
    ax.legend(fontsize=8, loc="upper left")
    fig.tight_layout()
    fig.savefig(path)
    print("plot: %s" % path)


def cost(args, ids, pdbdir):
    """Side by side in turns: qelQuery's table (every score asked for, the
    background fitted) and its plain lines, against qelSrv with 22 copies of
    SCOP40; medians."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
    import web_fixture
    work = tempfile.mkdtemp(prefix="qel-bench-stats-")
    try:
        files = os.path.join(work, "files")
        os.makedirs(files)
        for copy in range(22):
            for sid in ids:
                os.symlink(os.path.join(pdbdir, sid), os.path.join(files, "%s-%02d" % (sid, copy)))
        srv = os.path.join(work, "srv")
        web_fixture.build_database(sd.program(args.bin, "mkdb", "qelMkDB"), srv, [files])
        names = os.path.join(srv, "qel-sw.db.names")
        members = sum(1 for line in open(names) if not line.startswith("#"))
        daemon = web_fixture.Daemon(sd.program(args.bin, "daemon", "qelSrv"), srv,
                                    os.path.join(ROOT, "engine", "QEL.cl"))
        query = sd.program(args.bin, "query", "qelQuery")
        try:
            results = {}
            # Queries of about 60, 175 (the median) and 400 residues.
            paths, lengths = sd.read_names(names)
            picked = []
            for want in (60, 175, 400):
                k = int(np.argmin(np.abs(lengths - want)))
                picked.append(os.path.basename(os.path.realpath(paths[k])))
            for q in picked:
                path = os.path.join(pdbdir, q)
                base = [query, "-p", str(daemon.port), "--names", names, "-n", "10"]
                commands = {"plain": base + [path], "table": base + ["--format", "tsv", path]}
                times = {k: [] for k in commands}
                for _ in range(2):
                    for c in commands.values():
                        subprocess.run(c, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for r in range(args.cost_rounds):
                    for k in (("plain", "table") if r % 2 == 0 else ("table", "plain")):
                        t0 = time.perf_counter()
                        subprocess.run(commands[k], check=True, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
                        times[k].append(time.perf_counter() - t0)
                ratios = [t / p for t, p in zip(times["table"], times["plain"])]
                results[q] = (statistics.median(times["plain"]), statistics.median(times["table"]),
                              statistics.median(ratios))
            in_process = []
            fit_cost = os.path.join(args.bin, "bench", "stats", "fit_cost")
            if os.path.exists(fit_cost):
                for q in picked:
                    in_process.append(run([fit_cost, str(daemon.port), names, os.path.join(pdbdir, q),
                                           str(args.cost_rounds)]).strip())
        finally:
            daemon.stop()
        print("\n## Cost: %d members, qelQuery -n 10, %d rounds in turns (medians)" % (members, args.cost_rounds))
        print("| query | residues | plain lines | named table with E-values | ratio (pairwise median) |")
        print("|---|---|---|---|---|")
        for q, (p, t, r) in results.items():
            residues = int(lengths[[os.path.basename(os.path.realpath(x)) for x in paths].index(q)])
            print("| %s | %d | %.1f ms | %.1f ms | %.3f |" % (q, residues, 1e3 * p, 1e3 * t, r))
        if in_process:
            print("\nIn one process, in turns (fit_cost; medians): the round trip asking for 10 records, asking")
            print("for every entry's, and the fit on that answer")
            print("| query | round trip, 10 records | every record (ratio) | the fit (share of the first) |")
            print("|---|---|---|---|")
            print("\n".join(in_process))
        fit = os.path.join(args.bin, "bench", "stats", "bench_background_fit")
        if os.path.exists(fit):
            print("\nthe fit alone (bench_background_fit):")
            print(run([fit, "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "release"), help="build directory")
    ap.add_argument("--data", default=os.path.join(ROOT, "..", "shared", "scop40"), help="SCOP40 directory")
    ap.add_argument("--tmalign-pairs", default=os.path.join(ROOT, "..", "cache", "scop40_tmalign_pairs.tsv"),
                    help="TM-align all-pairs TSV (a b length_a length_b aligned_length rmsd tm_by_a tm_by_b)")
    ap.add_argument("--plot", default=os.path.join(ROOT, "docs", "statistics-calibration.png"),
                    help="calibration plot written (\"\": none)")
    ap.add_argument("--threads", type=int, default=0, help="qelRefine's threads (0: all cores)")
    ap.add_argument("--cost", action="store_true", help="also the cost against a qelSrv of 20,350 members")
    ap.add_argument("--cost-rounds", type=int, default=15)
    args = ap.parse_args()
    if args.cost:
        web_dir = os.path.join(ROOT, "tests", "web")
        sys.path.insert(0, web_dir)
        import web_fixture
        web_fixture.enter_private_network()

    data = os.path.abspath(args.data)
    pdbdir = os.path.join(data, "pdb")
    sccs = sd.load_lookup(data)
    ids = sorted(os.listdir(pdbdir))
    half_a, half_b = sd.split_halves(ids, sccs)
    pairs = Pairs(ids, sccs)
    everyone = np.arange(pairs.n)
    in_b = np.array([s in set(half_b) for s in ids])
    qb = np.where(in_b)[0]
    threads = ["-t", str(args.threads)] if args.threads else []

    with tempfile.TemporaryDirectory() as tmp:
        all_list = os.path.join(tmp, "all.list")
        sd.write_list(all_list, pdbdir, ids)
        b_list = os.path.join(tmp, "b.list")
        sd.write_list(b_list, pdbdir, half_b)

        table, table_wall, matrix_text, _ = pair_table(args.bin, all_list, tmp, "all")
        raw = sd.read_ava(matrix_text, pairs.n)
        np.fill_diagonal(raw, np.nan)
        prof_e = pairs.matrix(table, "evalue")
        started = time.time()
        refined = sd.parse_table(run([sd.program(args.bin, "refine", "qelRefine"), "-e", "-l", all_list] + threads))
        refine_wall = time.time() - started
        ref_e = pairs.matrix(refined, "evalue")
        ref_p = pairs.matrix(refined, "prob")
        ref_first = pairs.matrix(refined, "profile_evalue")
        tm_mean = pairs.matrix(refined, "tm_mean")
        held = sd.parse_table(run([sd.program(args.bin, "refine", "qelRefine"), "-e", "-l", b_list] + threads))
        held_e = pairs.matrix(held, "evalue")
        held_p = pairs.matrix(held, "prob")
        # The model of the scores and lengths alone (searches of queries against
        # targets: qelSearch --target, qelQuery, qelWeb): half B against itself.
        plain = sd.parse_table(run([sd.program(args.bin, "search", "qelSearch"), "-q", "-w", "-nw2", "-l", b_list,
                                    "--target-list", b_list, "--columns", "query,target,tm_mean,evalue,prob"]
                                   + (["-j", str(args.threads)] if args.threads else [])))
        plain_e = pairs.matrix(plain, "evalue")
        plain_p = pairs.matrix(plain, "prob")
        # Databases of half B too small for a fit per query: the fallback model.
        chunks = [half_b[k::2] for k in range(2)]
        fallback = np.full((pairs.n, pairs.n), np.nan)
        sources = set()
        for k, chunk in enumerate(chunks):
            lst = os.path.join(tmp, "chunk%d.list" % k)
            sd.write_list(lst, pdbdir, chunk)
            t, _, _, _ = pair_table(args.bin, lst, tmp, "chunk%d" % k)
            sources |= set(t["evalue_source"])
            fallback = np.where(np.isnan(fallback), pairs.matrix(t, "evalue"), fallback)

    chunk_of = {}
    for k, chunk in enumerate(chunks):
        for s in chunk:
            chunk_of[pairs.index[s]] = k
    b_targets = np.where(in_b)[0]

    def fp_within(evalues, queries, members):
        m = np.full((pairs.n, pairs.n), np.nan)
        sub = np.ix_(members, members)
        m[sub] = evalues[sub]
        return false_positives(pairs, np.where(np.isnan(m), np.inf, m), queries, LEVELS)

    inf = lambda m: np.where(np.isnan(m), np.inf, m)  # noqa: E731
    print("# SCOP40: E-values and same-fold probabilities")
    print("%d domains; half A %d (fitted on), half B %d (held out); refined hits: qelRefine with its defaults"
          % (pairs.n, len(half_a), len(half_b)))
    print("\n## Calibration: false positives (another fold) per query at E <= 0.01 | 1 | 10"
          " (goals: <= 0.02 | 0.5-2 | 5-20)")
    print("| E-values | queries | E <= 0.01 | E <= 1 | E <= 10 |")
    print("|---|---|---|---|---|")
    rows = [
        ("profile, each entry's own background (qelTable)", inf(prof_e), everyone),
        ("profile, qelRefine's first stage", inf(ref_first), everyone),
        ("refined (qelRefine -e), all vs all", inf(ref_e), everyone),
        ("refined, half B queries of the search of all", inf(ref_e), qb),
        ("refined, half B searched alone (held out)", inf(held_e), qb),
    ]
    for label, e, q in rows:
        print("| %s | %d | %s |" % (label, len(q), " | ".join("%.3f" % v for v in false_positives(pairs, e, q, LEVELS))))
    print("| refined, half B against itself (qelSearch --target: scores and lengths alone) | %d | %s |"
          % (len(qb), " | ".join("%.3f" % v for v in false_positives(pairs, inf(plain_e), qb, LEVELS))))
    for k, chunk in enumerate(chunks):
        members = np.array([pairs.index[s] for s in chunk])
        print("| profile, fallback model (%s), half B chunk %d alone (%d entries, held out) | %d | %s |"
              % ("/".join(sorted(sources)), k + 1, len(chunk), len(chunk),
                 " | ".join("%.3f" % v for v in fp_within(fallback, members, members))))

    print("\n## One threshold for all queries: sensitivity at one false positive per query"
          " (goals: refined >= 0.55, profile >= 0.32)")
    print("(half B alone: half B searched on its own, its queries against its own targets; the peer's"
          " scores of the same pairs)")
    print("| ranking | all vs all | half B queries | half B alone |")
    print("|---|---|---|---|")
    # (label, key over the search of all, key over half B searched alone or None)
    keys = [
        ("refined E-value (qelRefine -e)", ref_e, held_e),
        ("refined E-value, scores and lengths alone (qelSearch --target)", None, plain_e),
        ("refined prob (qelRefine -e)", -ref_p, -held_p),
        ("qelRefine's tm_mean", -tm_mean, -pairs.matrix(held, "tm_mean")),
        ("profile E-value (qelTable)", prof_e, None),
        ("profile E-value (qelRefine's first stage)", ref_first, pairs.matrix(held, "profile_evalue")),
        ("qelAvA -sw raw score", -raw, -raw),
    ]
    tmalign = args.tmalign_pairs if args.tmalign_pairs and os.path.exists(args.tmalign_pairs) else None
    if tmalign:
        by_query, mean = tmalign_tables(tmalign, pairs)
        keys += [("TM-align, mean of the two TM-scores", -mean, -mean),
                 ("TM-align, TM-score by the query's length", -by_query, -by_query)]
    for label, key, alone in keys:
        cells = ["" if key is None else "%.3f" % pooled_sensitivity(pairs, key, q) for q in (everyone, qb)]
        cells.append("" if alone is None else "%.3f" % pooled_sensitivity(pairs, alone, qb, b_targets))
        print("| %s | %s |" % (label, " | ".join(cells)))
    print("| bound: each query's own false positives known, profile raw score (uses the labels) | %.3f | | |"
          % pooled_sensitivity(pairs, oracle_key(pairs, raw, everyone), everyone))
    print("| bound: the same, qelRefine's tm_mean over its candidates (uses the labels) | %.3f | | |"
          % pooled_sensitivity(pairs, oracle_key(pairs, tm_mean, everyone), everyone))
    if not tmalign:
        print("(no TM-align all-pairs file at %s: its rows are left out)" % args.tmalign_pairs)

    print("\n## The probability on the held-out half (half B searched alone, models fitted on half A)")
    sub = np.ix_(qb, b_targets)
    for label, probs in (("qelSearch --target (scores and lengths alone)", plain_p), ("qelRefine -e", held_p)):
        p, y = probs[sub], pairs.same[sub]
        ok = ~np.isnan(p)
        p, y = p[ok], y[ok]
        for c in (0.5, 0.9):
            m = p >= c
            print("%s: refined hits with prob >= %.1f: %d, of which %.3f share the query's fold (goal at 0.5: >= 0.90)"
                  % (label, c, m.sum(), y[m].mean() if m.any() else float("nan")))
    print("sensitivity of half B searched alone, ranked by prob: %.3f (tm_mean: %.3f)"
          % (pooled_sensitivity(pairs, -held_p, qb, b_targets),
             pooled_sensitivity(pairs, -pairs.matrix(held, "tm_mean"), qb, b_targets)))
    print("the reliability of qelRefine -e's probability:")
    print("| prob | hits | mean prob | share of the same fold |")
    print("|---|---|---|---|")
    for lo, hi, n, mp, share in reliability(p, y):
        print("| %.1f-%.1f | %d | %.3f | %.3f |" % (lo, hi, n, mp, share))
    sub = np.ix_(qb, everyone)
    p2, y2 = ref_p[sub], pairs.same[sub]
    ok = ~np.isnan(p2)
    m = p2[ok] >= 0.5
    print("half B queries in the search of all: %d hits with prob >= 0.5, %.3f of the same fold"
          % (m.sum(), y2[ok][m].mean()))
    print("\nwall: qelTable %.1f s (925 entries), qelRefine -e %.1f s" % (table_wall, refine_wall))

    if args.plot:
        calibration_plot(args.plot, [
            ("profile E-values (each entry's own fit), all vs all", (pairs, inf(prof_e), everyone), "-"),
            ("refined E-values, all vs all", (pairs, inf(ref_e), everyone), "-"),
            ("refined E-values, half B alone (held out)", (pairs, inf(held_e), qb), "--"),
            ("refined E-values, scores and lengths alone, half B (held out)", (pairs, inf(plain_e), qb), ":"),
        ])
    if args.cost:
        cost(args, ids, pdbdir)


if __name__ == "__main__":
    main()
