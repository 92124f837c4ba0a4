#!/usr/bin/env python3
"""SCOP40 sensitivity of the profile scores, the two-stage search and TM-align.

For each query, every other domain is ranked by score; up to the first hit of
another fold, the share of the query's relatives found is counted at family,
superfamily (other family) and fold (other superfamily) level, and averaged
over the queries that have relatives at that level.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time
from collections import defaultdict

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
    """scores[q][t] -> score (missing: ranked last). Returns per-level means,
    per-query shares and the query counts."""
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
        ranked = sorted((t for t in ids if t != q),
                        key=lambda t: (-row.get(t, float("-inf")), index[t]))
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


def read_ava(out_text, ids):
    """qelAvA's upper triangle: line i holds the scores of (i, j > i)."""
    scores = defaultdict(dict)
    lines = out_text.split("\n")
    for i, line in enumerate(lines[: len(ids)]):
        vals = [v for v in line.split("\t") if v != ""]
        for c, v in enumerate(vals):
            j = i + 1 + c
            s = float(v)
            scores[ids[i]][ids[j]] = s
            scores[ids[j]][ids[i]] = s
    return scores


def run_profile(bindir, pdbdir, method, tmp):
    db = os.path.join(tmp, "scop40" + method)
    subprocess.run([os.path.join(bindir, "mkdb", "qelMkDB"), "-q", "--avadb", db, method + "2", pdbdir],
                   check=True, stdout=subprocess.DEVNULL)
    names = [line.split("\t")[0] for line in open(db + ".names") if "\t" in line]
    ids = [sid_of(p) for p in names]
    t0 = time.time()
    out = subprocess.run([os.path.join(bindir, "allpairs", "qelAvA"), db, method], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    wall = time.time() - t0
    return read_ava(out, ids), wall


def run_two_stage(bindir, pdbdir, method, k, threads, cpus, extra=()):
    """Scores by the table's ranking column (the first score column), the
    profile scores, and the wall time."""
    cmd = [os.path.join(bindir, "refine", "qelRefine"), "-m", method, "-k", str(k)] + list(extra) + [pdbdir]
    if threads:
        cmd[1:1] = ["-t", str(threads)]
    if cpus:
        cmd = ["taskset", "-c", cpus] + cmd
    t0 = time.time()
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, text=True).stdout
    wall = time.time() - t0
    lines = out.split("\n")
    header = lines[0].split("\t")
    rank_col, profile_col = 2, header.index("profile_score")
    scores = defaultdict(dict)
    profile = defaultdict(dict)
    for line in lines[1:]:
        if not line:
            continue
        f = line.split("\t")
        q, t = sid_of(f[0]), sid_of(f[1])
        scores[q][t] = float(f[rank_col])
        profile[q][t] = float(f[profile_col])
    return scores, profile, wall


def run_tmalign(pdbdir, ids, queries, jobs):
    """TM-scores by query and by target length (TMalign query target: 'Chain_1'
    is the query); returns two score tables."""
    from concurrent.futures import ThreadPoolExecutor

    def one(q):
        row, row2 = {}, {}
        for t in ids:
            if t == q:
                continue
            out = subprocess.run(["TMalign", os.path.join(pdbdir, q), os.path.join(pdbdir, t)],
                                 stdout=subprocess.PIPE, text=True).stdout
            for line in out.split("\n"):
                if line.startswith("TM-score=") and "Chain_1" in line:
                    row[t] = float(line.split()[1])
                elif line.startswith("TM-score=") and "Chain_2" in line:
                    row2[t] = float(line.split()[1])
        return q, row, row2

    t0 = time.time()
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(one, queries))
    return {q: r for q, r, _ in results}, {q: r2 for q, _, r2 in results}, time.time() - t0


def recall_at_k(ids, sccs, profile_rows):
    """Share of each level's relatives that the first stage keeps in its top K."""
    kept = [0, 0, 0]
    total = [0, 0, 0]
    for q in ids:
        row = profile_rows.get(q, {})
        for t in ids:
            if t == q:
                continue
            lv = level_of(sccs[q], sccs[t])
            if lv < 3:
                total[lv] += 1
                kept[lv] += t in row
    return [k / t if t else float("nan") for k, t in zip(kept, total)]


def fmt(vals):
    return " | ".join("%.2f" % v for v in vals)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(root, "build", "release"), help="build directory")
    ap.add_argument("--data", default=os.path.join(root, "..", "shared", "scop40"), help="SCOP40 directory")
    ap.add_argument("--method", default="-sw2", help="first-stage method of the two-stage search")
    ap.add_argument("-k", type=int, action="append", help="top K of the two-stage search (repeatable)")
    ap.add_argument("--two-cores", action="store_true",
                    help="also time the two-stage search (first K) on 2 cores")
    ap.add_argument("--query-ranking", action="store_true",
                    help="also run the first K ranked by tm_query (qelRefine -r query)")
    ap.add_argument("--both-ways", action="store_true",
                    help="also run the first K with qelRefine --both-ways")
    ap.add_argument("--tmalign", type=int, default=0, metavar="N",
                    help="also run TMalign on N sampled queries against all (0: skip)")
    ap.add_argument("--tmalign-jobs", type=int, default=os.cpu_count())
    ap.add_argument("--tmalign-cache", metavar="FILE",
                    help="TSV of TMalign scores (query, target, TM by query): read if present, else written")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--by-class", action="store_true",
                    help="per-class comparison with TM-align's sample, the same ranking score on both sides")
    args = ap.parse_args()

    data = os.path.abspath(args.data)
    pdbdir = os.path.join(data, "pdb")
    sccs = load_lookup(os.path.join(data, "lookup.tsv"))
    ids = sorted(os.listdir(pdbdir))
    ks = args.k or [200]

    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for m in ("-sw", "-nw"):
            scores, wall = run_profile(args.bin, pdbdir, m, tmp)
            means, _ = measure(ids, sccs, scores)
            rows.append(("qelAvA %s on a %s2 database" % (m, m), means, "%.1f s" % wall))
    # Each variant: (label, extra qelRefine arguments); K from -k for the first.
    variants = [("", [])]
    if args.query_ranking:
        variants.append((", ranked by tm_query", ["-r", "query"]))
    if args.both_ways:
        variants.append((", --both-ways", ["-b"]))
    two = {}
    for k in ks:
        for label, extra in (variants if k == ks[0] else variants[:1]):
            scores, profile, wall = run_two_stage(args.bin, pdbdir, args.method, k, 0, None, extra)
            means, shares = measure(ids, sccs, scores)
            two[(k, label)] = scores
            rec = recall_at_k(ids, sccs, profile)
            rows.append(("two-stage %s, K = %d%s" % (args.method, k, label), means, "%.1f s" % wall))
            print("K = %d%s: first stage keeps %s of family | superfamily | fold relatives"
                  % (k, label, fmt(rec)), file=sys.stderr)
            if args.two_cores and k == ks[0] and label != ", --both-ways":
                _, _, wall2 = run_two_stage(args.bin, pdbdir, args.method, k, 2, "0,1", extra)
                rows.append(("two-stage %s, K = %d%s, 2 cores" % (args.method, k, label), means, "%.1f s" % wall2))

    if args.tmalign:
        queries = sorted(random.Random(args.seed).sample(ids, min(args.tmalign, len(ids))))
        tm, tm_target = defaultdict(dict), defaultdict(dict)
        if args.tmalign_cache and os.path.exists(args.tmalign_cache):
            with open(args.tmalign_cache) as f:
                header = f.readline()
                wall = float(header.split("\t")[1])
                for line in f:
                    f4 = line.split()
                    tm[f4[0]][f4[1]] = float(f4[2])
                    if len(f4) > 3:
                        tm_target[f4[0]][f4[1]] = float(f4[3])
            queries = sorted(tm)
        else:
            tm, tm_target, wall = run_tmalign(pdbdir, ids, queries, args.tmalign_jobs)
            if args.tmalign_cache:
                with open(args.tmalign_cache, "w") as f:
                    f.write("wall\t%.3f\n" % wall)
                    for q in sorted(tm):
                        for t, s in sorted(tm[q].items()):
                            f.write("%s\t%s\t%.5f\t%.5f\n" % (q, t, s, tm_target[q].get(t, float("nan"))))
        tm_mean = {q: {t: (s + tm_target[q][t]) / 2 for t, s in row.items() if t in tm_target[q]}
                   for q, row in tm.items()}
        per_query = wall / len(queries) * len(ids)
        tm_by = {"tm_query": tm, "tm_mean": tm_mean}
        tm_shares = {}
        for name in ("tm_query", "tm_mean"):
            means, tm_shares[name] = measure(ids, sccs, tm_by[name], queries)
            rows.append(("TMalign ranked by %s, %d sampled queries" % (name, len(queries)), means,
                         "%.0f s (all %d queries: ~%.0f s)" % (wall, len(ids), per_query)))
        for (k, label), scores in two.items():
            sub, _ = measure(ids, sccs, scores, queries)
            rows.append(("two-stage K = %d%s, same queries" % (k, label), sub, ""))
        if args.by_class:
            k = ks[0]
            pairs = [("", "tm_mean")]
            if args.query_ranking:
                pairs.append((", ranked by tm_query", "tm_query"))
            for label, name in pairs:
                _, ts = measure(ids, sccs, two[(k, label)], queries)
                print("\nper class (sampled queries): two-stage K = %d%s vs TMalign ranked by %s" % (k, label, name))
                print("| class | level | queries | two-stage | TMalign |")
                print("|---|---|---|---|---|")
                for cls in "abcdefg":
                    for lvl in range(3):
                        qs = [q for q in tm_shares[name][lvl] if sccs[q][0] == cls]
                        if not qs:
                            continue
                        a = sum(ts[lvl][q] for q in qs) / len(qs)
                        b = sum(tm_shares[name][lvl][q] for q in qs) / len(qs)
                        print("| %s | %s | %d | %.2f | %.2f |" % (cls, LEVELS[lvl], len(qs), a, b))

    print("| method | family | superfamily | fold | wall time |")
    print("|---|---|---|---|---|")
    for name, means, wall in rows:
        print("| %s | %s | %s |" % (name, fmt(means), wall))


if __name__ == "__main__":
    main()
