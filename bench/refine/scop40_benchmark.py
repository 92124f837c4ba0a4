#!/usr/bin/env python3
"""SCOP40 sensitivity of qelRefine against TM-align, side by side in one run.

For each query, every other domain is ranked by score; up to the first hit of
another fold, the share of the query's relatives found is counted at family,
superfamily (other family) and fold (other superfamily) level, and averaged
over the queries that have relatives at that level. TM-align's scores of
every pair (tmalign_pairs.py; computed once and cached) are ranked the same
ways as qelRefine's: by the mean of the two TM-scores, and by the TM-score
normalised by the query's length.

Printed, in order: the sensitivity table (profile scores, qelRefine's
rankings, TM-align's rankings, with wall and CPU times); the share of each
level's relatives that reach the refinement, by K; per-class figures for
each ranking beside TM-align's; the agreement of the refined TM-scores with
TMalign's on sampled pairs, with the worst pairs; whole-run times on all
cores and on 2 beside qelMkDB + qelAvA -sw; the per-pair benchmark.
"""
import argparse
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from collections import defaultdict

import tmalign_pairs

LEVELS = ("family", "superfamily", "fold")


def load_lookup(path):
    sccs = {}
    with open(path) as f:
        for line in f:
            sid, code = line.split()
            sccs[sid] = code.split(".")
    return sccs


def level_of(a, b):
    """Relation of two classifications: 0 family, 1 superfamily, 2 fold, 3 other fold."""
    if a[:2] != b[:2]:
        return 3
    if a[:3] != b[:3]:
        return 2
    if a != b:
        return 1
    return 0


def measure(ids, sccs, scores, queries=None):
    """scores[q][t] -> score (missing: ranked last). Returns per-level means
    and per-query shares."""
    index = {s: k for k, s in enumerate(ids)}
    shares = {lvl: {} for lvl in range(3)}
    for q in queries if queries is not None else ids:
        rel = [0, 0, 0]
        for t in ids:
            if t != q:
                lv = level_of(sccs[q], sccs[t])
                if lv < 3:
                    rel[lv] += 1
        row = scores.get(q, {})
        ranked = sorted((t for t in ids if t != q), key=lambda t: (-row.get(t, float("-inf")), index[t]))
        found = [0, 0, 0]
        for t in ranked:
            lv = level_of(sccs[q], sccs[t])
            if lv == 3:
                break
            found[lv] += 1
        for lvl in range(3):
            if rel[lvl]:
                shares[lvl][q] = found[lvl] / rel[lvl]
    means = [sum(v.values()) / len(v) if v else float("nan") for v in (shares[0], shares[1], shares[2])]
    return means, shares


def sid_of(path):
    return os.path.basename(path)


def timed(cmd, **kw):
    """Runs cmd; returns (stdout, wall seconds, CPU seconds of the children)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.time()
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, text=True, **kw).stdout
    wall = time.time() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return out, wall, cpu


def read_ava(out_text, ids):
    """qelAvA's upper triangle: line i holds the scores of (i, j > i)."""
    scores = defaultdict(dict)
    for i, line in enumerate(out_text.split("\n")[: len(ids)]):
        vals = [v for v in line.split("\t") if v != ""]
        for c, v in enumerate(vals):
            j = i + 1 + c
            scores[ids[i]][ids[j]] = scores[ids[j]][ids[i]] = float(v)
    return scores


def profile_commands(bindir, pdbdir, method, db, cpus=None):
    pin = ["taskset", "-c", cpus] if cpus else []
    mkdb = pin + [os.path.join(bindir, "mkdb", "qelMkDB"), "-q", "--avadb", db, method + "2", pdbdir]
    ava = pin + [os.path.join(bindir, "allpairs", "qelAvA"), db, method]
    return mkdb, ava


def run_profile(bindir, pdbdir, method, tmp, cpus=None):
    """Scores of qelAvA on a database of the method; wall and CPU of both steps."""
    db = os.path.join(tmp, "scop40" + method)
    mkdb, ava = profile_commands(bindir, pdbdir, method, db, cpus)
    _, w1, c1 = timed(mkdb)
    out, w2, c2 = timed(ava)
    names = [line.split("\t")[0] for line in open(db + ".names") if "\t" in line and not line.startswith("#")]
    return read_ava(out, [sid_of(p) for p in names]), w1 + w2, c1 + c2


def refine_command(bindir, pdbdir, k, extra=(), threads=0, cpus=None):
    cmd = [os.path.join(bindir, "refine", "qelRefine"), "-k", str(k)] + list(extra) + [pdbdir]
    if threads:
        cmd[1:1] = ["-t", str(threads)]
    if cpus:
        cmd = ["taskset", "-c", cpus] + cmd
    return cmd


def run_refine(bindir, pdbdir, k, extra=(), threads=0, cpus=None):
    """Scores by the table's ranking column (its first score column), wall and CPU."""
    out, wall, cpu = timed(refine_command(bindir, pdbdir, k, extra, threads, cpus))
    scores = defaultdict(dict)
    for line in out.split("\n")[1:]:
        if line:
            f = line.split("\t")
            scores[sid_of(f[0])][sid_of(f[1])] = float(f[2])
    return scores, wall, cpu


def background(pairs_of, tm_mean):
    """Each chain's background as qelRefine computes it: the mean of the lowest
    80 % of the mean TM-scores of the pairs it is in (pairs_of: chain -> partners)."""
    out = {}
    for c, partners in pairs_of.items():
        v = sorted(tm_mean[c][t] for t in partners)
        low = max(1, len(v) * 4 // 5)
        out[c] = sum(v[:low]) / low
    return out


def recall(ids, sccs, rows):
    """Share of each level's relatives present in rows[q] (the refined targets)."""
    kept, total = [0, 0, 0], [0, 0, 0]
    for q in ids:
        row = rows.get(q, {})
        for t in ids:
            if t != q:
                lv = level_of(sccs[q], sccs[t])
                if lv < 3:
                    total[lv] += 1
                    kept[lv] += t in row
    return [k / t if t else float("nan") for k, t in zip(kept, total)]


def fmt(vals):
    return " | ".join("%.3f" % v for v in vals)


def tmalign_tables(pairs):
    """TM-align's scores of every ordered pair: by the query's length and the mean."""
    by_query, mean = defaultdict(dict), defaultdict(dict)
    for (a, b), (_, _, _, _, tma, tmb) in pairs.items():
        by_query[a][b], by_query[b][a] = tma, tmb
        mean[a][b] = mean[b][a] = (tma + tmb) / 2
    return by_query, mean


def time_tmalign(pdbdir, ids, count, seed):
    """Seconds of one TMalign run, measured on count random pairs one after another."""
    rng = random.Random(seed)
    pairs = [tuple(rng.sample(ids, 2)) for _ in range(count)]
    t0 = time.time()
    for a, b in pairs:
        subprocess.run(["TMalign", os.path.join(pdbdir, a), os.path.join(pdbdir, b)], stdout=subprocess.DEVNULL)
    return (time.time() - t0) / count


def agreement(bindir, pdbdir, sccs, pairs, count, seed, threads, worst):
    """Refines sampled pairs with refine_pairs and compares the TM-score by the
    query's length (both orders of each pair) with TMalign's."""
    rng = random.Random(seed)
    keys = sorted(pairs)
    high = [p for p in keys if max(pairs[p][4], pairs[p][5]) >= 0.4]
    sample = rng.sample(high, min(len(high), count * 3 // 4)) + rng.sample(keys, count // 4)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        for a, b in sample:
            f.write("%s %s\n" % (os.path.join(pdbdir, a), os.path.join(pdbdir, b)))
        listing = f.name
    with open(listing) as stdin:
        out, wall, cpu = timed([os.path.join(bindir, "bench", "refine", "refine_pairs"), "-t", str(threads)],
                               stdin=stdin)
    os.unlink(listing)
    rows = []
    for line in out.split("\n"):
        if line:
            f = line.split("\t")
            a, b = sid_of(f[0]), sid_of(f[1])
            _, _, _, _, ta, tb = pairs[(a, b)]
            rows.append((a, b, float(f[2]), ta, f[6]))
            rows.append((b, a, float(f[3]), tb, f[6]))
    print("\nAgreement with TMalign: %d sampled pairs (3/4 where TMalign gives >= 0.4 either way, 1/4 at random), "
          "both orders; refine_pairs %.1f s wall, %.1f s CPU" % (len(sample), wall, cpu))
    print("| class of query | ordered pairs | TMalign >= 0.4 | ours > 0.05 below | share | mean ours - TMalign |")
    print("|---|---|---|---|---|---|")
    for cls in "abcdefg*":
        sel = [r for r in rows if cls == "*" or sccs[r[0]][0] == cls]
        hi = [r for r in sel if r[3] >= 0.4]
        bad = [r for r in hi if r[2] < r[3] - 0.05]
        if not sel:
            continue
        print("| %s | %d | %d | %d | %.2f %% | %+.4f |" % ("all" if cls == "*" else cls, len(sel), len(hi), len(bad),
                                                         100.0 * len(bad) / max(1, len(hi)),
                                                         sum(r[2] - r[3] for r in sel) / len(sel)))
    above = sum(1 for r in rows if r[2] > r[3] + 0.05)
    print("ours more than 0.05 above TMalign: %d of %d ordered pairs" % (above, len(rows)))
    print("worst pairs (query target ours TMalign start):")
    for r in sorted(rows, key=lambda r: r[2] - r[3])[:worst]:
        print("  %s %s %.3f %.3f %s" % r)


def whole_runs(bindir, pdbdir, k, tmp, cpus, repeats, variants=()):
    """qelRefine (and each variant's arguments), and qelMkDB + qelAvA -sw, taking
    turns; medians of the qelRefine runs and of the profile runs."""
    db = os.path.join(tmp, "timed")
    mkdb, ava = profile_commands(bindir, pdbdir, "-sw", db, cpus)
    refines = [refine_command(bindir, pdbdir, k, cpus=cpus)]
    refines += [refine_command(bindir, pdbdir, k, v.split(), cpus=cpus) for v in variants]
    walls = defaultdict(list)
    for _ in range(repeats):
        for n, refine in enumerate(refines):
            _, w, _ = timed(refine)
            walls[n].append(w)
        _, w1, _ = timed(mkdb)
        _, w2, _ = timed(ava)
        walls["profile"].append(w1 + w2)
    r = [statistics.median(walls[n]) for n in range(len(refines))]
    return r, statistics.median(walls["profile"]), walls


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(root, "build", "release"), help="build directory")
    ap.add_argument("--data", default=os.path.join(root, "..", "shared", "scop40"), help="SCOP40 directory")
    ap.add_argument("--tmalign-pairs", required=True, metavar="FILE",
                    help="TMalign's table of every pair (tmalign_pairs.py): read if complete, else computed")
    ap.add_argument("--tmalign-jobs", type=int, default=os.cpu_count())
    ap.add_argument("-k", type=int, action="append",
                    help="K of qelRefine (repeatable): the first for every ranking, the others for recall alone")
    ap.add_argument("--sample", type=int, default=3000, help="pairs compared with TMalign one by one")
    ap.add_argument("--worst", type=int, default=15)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--repeats", type=int, default=3, help="whole runs of each command for the times")
    ap.add_argument("--two-cores", action="store_true", help="also the whole-run times on CPUs 0 and 1")
    ap.add_argument("--tmalign-timing", type=int, default=200, help="TMalign runs timed for its time row")
    ap.add_argument("--agreement-only", action="store_true", help="only the agreement with TMalign")
    ap.add_argument("--variant", action="append", default=[], metavar="ARGS",
                    help="more qelRefine arguments (after -k K; repeatable, e.g. \"-k 200 -f 0\" for every "
                         "candidate from every start): each ranked by mean and query, and in the whole runs")
    args = ap.parse_args()

    data = os.path.abspath(args.data)
    pdbdir = os.path.join(data, "pdb")
    sccs = load_lookup(os.path.join(data, "lookup.tsv"))
    ids = sorted(os.listdir(pdbdir))
    ks = args.k or [200]
    threads = os.cpu_count()

    pairs = tmalign_pairs.compute(pdbdir, args.tmalign_pairs, args.tmalign_jobs)
    if len(pairs) != len(ids) * (len(ids) - 1) // 2:
        sys.exit("TMalign's table is incomplete (%d pairs)" % len(pairs))
    tm_query, tm_mean = tmalign_tables(pairs)
    if args.agreement_only:
        agreement(args.bin, pdbdir, sccs, pairs, args.sample, args.seed, threads, args.worst)
        return
    per_run = time_tmalign(pdbdir, ids, args.tmalign_timing, args.seed)
    tm_time = "%.0f min on %d cores (%.1f ms a pair, %d pairs, each pair once)" % (
        per_run * len(pairs) / threads / 60, threads, per_run * 1000, len(pairs))

    rows = []
    ours = {}
    with tempfile.TemporaryDirectory() as tmp:
        for m in ("-sw", "-nw"):
            scores, wall, cpu = run_profile(args.bin, pdbdir, m, tmp)
            rows.append(("qelMkDB + qelAvA %s (%s2 database)" % (m, m), measure(ids, sccs, scores)[0],
                         "%.1f s wall, %.0f s CPU" % (wall, cpu)))
        variants = [("mean", [], "tm_mean (default)"), ("excess", ["-r", "excess"], "tm_excess"),
                    ("query", ["-r", "query"], "tm_query")]
        k = ks[0]
        for label, extra, name in variants:
            scores, wall, cpu = run_refine(args.bin, pdbdir, k, extra)
            ours[label] = scores
            rows.append(("qelRefine -k %d, ranked by %s" % (k, name), measure(ids, sccs, scores)[0],
                         "%.1f s wall, %.0f s CPU" % (wall, cpu)))
        for v in args.variant:
            for rank in ("mean", "query"):
                scores, wall, cpu = run_refine(args.bin, pdbdir, k, v.split() + ["-r", rank])
                rows.append(("qelRefine -k %d %s, ranked by tm_%s" % (k, v, rank), measure(ids, sccs, scores)[0],
                             "%.1f s wall, %.0f s CPU" % (wall, cpu)))
                if rank == "mean":
                    ours["variant " + v] = scores
        recalls = [(k, recall(ids, sccs, ours["excess"]))]
        for other in ks[1:]:
            scores, _, _ = run_refine(args.bin, pdbdir, other, ["-r", "mean"])
            recalls.append((other, recall(ids, sccs, scores)))
        # TM-align ranked the same ways: every pair, and the excess over the
        # background of the pairs qelRefine refined.
        refined = defaultdict(set)
        for q, row in ours["excess"].items():
            for t in row:
                refined[q].add(t)
                refined[t].add(q)
        back = background(refined, tm_mean)
        tm_excess = {q: {t: v - back[t] for t, v in row.items()} for q, row in tm_mean.items()}
        tm_on_ours = {q: {t: tm_mean[q][t] for t in row} for q, row in ours["excess"].items()}
        rows.append(("TM-align, every pair, ranked by the mean of its two TM-scores",
                     measure(ids, sccs, tm_mean)[0], tm_time))
        rows.append(("TM-align ranked by the TM-score by the query's length", measure(ids, sccs, tm_query)[0], ""))
        rows.append(("TM-align, every pair, ranked by the excess of its mean over the background",
                     measure(ids, sccs, tm_excess)[0], ""))
        rows.append(("TM-align on qelRefine's candidates only, ranked by the mean",
                     measure(ids, sccs, tm_on_ours)[0], ""))
        tm_rankings = {"excess": tm_excess, "mean": tm_mean, "query": tm_query}

        print("| method | family | superfamily | fold | time |")
        print("|---|---|---|---|---|")
        for name, means, t in rows:
            print("| %s | %s | %s |" % (name, fmt(means), t))

        print("\nShare of each level's relatives that reach the refinement (the first stage's candidates):")
        print("| K | family | superfamily | fold |")
        print("|---|---|---|---|")
        for kk, r in recalls:
            print("| %d | %s |" % (kk, fmt(r)))

        for label in ("excess", "mean", "query"):
            _, ts = measure(ids, sccs, ours[label])
            _, us = measure(ids, sccs, tm_rankings[label])
            print("\nPer class, ranked by %s: qelRefine -k %d against TM-align ranked the same way" % (label, k))
            print("| class | level | queries | qelRefine | TM-align |")
            print("|---|---|---|---|---|")
            for cls in "abcdefg":
                for lvl in range(3):
                    qs = [q for q in us[lvl] if sccs[q][0] == cls]
                    if qs:
                        print("| %s | %s | %d | %.3f | %.3f |" % (cls, LEVELS[lvl], len(qs),
                                                                 sum(ts[lvl][q] for q in qs) / len(qs),
                                                                 sum(us[lvl][q] for q in qs) / len(qs)))

        agreement(args.bin, pdbdir, sccs, pairs, args.sample, args.seed, threads, args.worst)

        print("\nWhole runs, medians of %d taking turns (qelRefine -k %d; qelMkDB -sw2 + qelAvA -sw):" % (
            args.repeats, ks[0]))
        names = ["qelRefine"] + ["qelRefine %s" % v for v in args.variant]
        print("| cores | %s | qelMkDB + qelAvA -sw | %s |" % (" | ".join(names), " | ".join("ratio" for _ in names)))
        print("|---|---|---|%s" % ("---|" * (2 * len(names) - 1)))
        for cpus in [None] + (["0,1"] if args.two_cores else []):
            r, p, _ = whole_runs(args.bin, pdbdir, ks[0], tmp, cpus, args.repeats, args.variant)
            print("| %s | %s | %.2f s | %s |" % ("all %d" % threads if cpus is None else "2 (CPUs 0,1)",
                                               " | ".join("%.2f s" % x for x in r), p,
                                               " | ".join("%.1f" % (x / p) for x in r)))

    bench = os.path.join(args.bin, "bench", "refine", "bench_refine")
    if os.path.exists(bench):
        print("\nOne pair on one core (bench_refine, median of 5):")
        out = subprocess.run([bench, "--benchmark_filter=RefinePair", "--benchmark_repetitions=5",
                              "--benchmark_report_aggregates_only=true"], check=True, stdout=subprocess.PIPE,
                             text=True).stdout
        for line in out.split("\n"):
            if "median" in line:
                print("  " + line)
    print("\nload average at the end: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
