#!/usr/bin/python3
"""Fits the built-in models of stats/ and writes stats/models.tsv.

  /usr/bin/python3 stats/fit/fit_models.py [--bin build/release]

On half A of ../shared/scop40 (see scop40_data.py for the split):
- profile_fallback:METHOD for -sw2, -sw1, -nw2 and -nw1: a Gumbel background
  of the profile scores of pairs of different folds, its location, length
  slope and log scale linear in ln(query length), by maximum likelihood;
- profile_tail:METHOD: the rate at which the scores of other folds thin out
  beyond the knee (P = 0.001) of each query's own fitted background, by
  maximum likelihood on the pairs of different folds beyond it (1, the
  Gumbel's own, when fewer than 50 pairs are beyond it or they thin out
  faster);
- same_fold: the logistic model of P(same fold) from the two refined
  TM-scores and the two lengths, by maximum likelihood on every pair
  refined from every start (qelRefine with K = all, -f 0);
- refined_null: the tail of that model's log-odds over pairs of different
  folds: the cut at its 99 % point and an exponential decay above it (by
  maximum likelihood), for the E-value of a refined hit;
- same_fold_backgrounds and refined_null_backgrounds: the same with the sum
  of both chains' backgrounds (bg_sum; each chain's the mean of the lowest
  80 % of the tm_mean of its pairs in qelRefine's all-against-all search of
  the half) and the log of the share of its partners a chain is refined
  against (ln_share: ln(K / (n - 1)); the backgrounds rise as it falls), for
  qelRefine -e on more than 300 chains: the same pairs (their TM-scores as
  qelRefine's cascade gives them) with the backgrounds of its searches with
  K = 100, 200 and all, the terms
  scaled to unit variance for the penalty; the null's tail above its
  99.7 % point; a smaller share than K = 100's counts as that one
  (min_ln_share).

The refined TM-scores are those of the qelRefine in --bin: rerun this
command after a change to the refinement and rebuild (the build embeds the
file). Needs python3-numpy and python3-scipy.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.optimize import minimize

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scop40_data as sd  # noqa: E402

METHODS = ("-sw2", "-sw1", "-nw2", "-nw1")
# Terms of the logistic model: a product of features per term (model_file.h).
SAME_FOLD_TERMS = ["1", "tm_min", "tm_max", "ln_min", "ln_max", "tm_min*ln_min", "tm_max*ln_max",
                   "tm_min*ln_max", "tm_max*ln_min"]
BACKGROUND_TERMS = SAME_FOLD_TERMS + ["bg_sum", "ln_share", "bg_sum*ln_share"]
SEARCH_KS = (100, 200)  # the backgrounds' searches beside the one of every pair (K = all)
BACKGROUND_NULL_SHARE = 0.003  # share of the null's log-odds above its cut, with backgrounds
KNEE = 1e-3         # P of the knee of the profile tail
MIN_TAIL_PAIRS = 50  # fewer beyond the knee: the Gumbel's own tail
NULL_TAIL_SHARE = 0.01  # share of the null's log-odds above the cut


def feature_values(f, tq, tt, lq, lt, bg_sum=None, ln_share=None):
    lmin, lmax = np.minimum(lq, lt), np.maximum(lq, lt)
    base = {"ln_q": lq, "ln_t": lt, "ln_min": lmin, "ln_max": lmax, "tm_q": tq, "tm_t": tt,
            "tm_min": np.minimum(tq, tt), "tm_max": np.maximum(tq, tt), "tm_mean": (tq + tt) / 2,
            "bg_sum": bg_sum, "ln_share": ln_share}
    cols = []
    for term in f:
        v = np.ones_like(lq, dtype=float)
        if term != "1":
            for name in term.split("*"):
                v = v * base[name]
        cols.append(v)
    return np.vstack(cols).T


def gumbel_nll(s, mu, log_scale):
    y = (s - mu) / np.exp(log_scale)
    return np.sum(log_scale + y + np.exp(-np.clip(y, -700, 700)))


def fit_profile_fallback(scores, lq, lt, centre):
    """Location, slope and log scale of the Gumbel, each a0 + a1 ln_q."""
    z = lt - centre
    m, sdv = scores.mean(), scores.std()
    beta0 = sdv * np.sqrt(6) / np.pi
    x0 = np.array([m - 0.5772 * beta0, 0, 0, 0, np.log(beta0), 0])
    lqc = lq - lq.mean()

    def nll(p):
        mu = p[0] + p[1] * lqc + (p[2] + p[3] * lqc) * z
        return gumbel_nll(scores, mu, p[4] + p[5] * lqc) / len(scores)

    r = minimize(nll, x0, method="BFGS", options={"gtol": 1e-9, "maxiter": 5000})
    p = r.x
    # Back to terms of ln_q itself: a + b (ln_q - mean) = (a - b mean) + b ln_q.
    mq = lq.mean()
    return {"location": [("1", p[0] - p[1] * mq), ("ln_q", p[1])],
            "slope": [("1", p[2] - p[3] * mq), ("ln_q", p[3])],
            "log_scale": [("1", p[4] - p[5] * mq), ("ln_q", p[5])],
            "centre": [("1", centre)]}, r


def fit_logistic(X, y, l2=1e-4):
    n = len(y)

    def f(w):
        z = X @ w
        loss = np.sum(np.logaddexp(0, z) - y * z) / n + l2 * np.sum(w[1:] ** 2)
        grad = X.T @ (1 / (1 + np.exp(-z)) - y) / n + 2 * l2 * np.r_[0, w[1:]]
        return loss, grad

    r = minimize(f, np.zeros(X.shape[1]), jac=True, method="L-BFGS-B", options={"maxiter": 20000, "gtol": 1e-10})
    return r


def fit_logistic_scaled(X, y, l2=1e-4):
    """fit_logistic on the terms scaled to mean 0 and variance 1 (the first
    column is the constant), its coefficients back in the terms' own units."""
    mean, scale = X[:, 1:].mean(0), X[:, 1:].std(0)
    r = fit_logistic(np.hstack([X[:, :1], (X[:, 1:] - mean) / scale]), y, l2)
    w = r.x[1:] / scale
    r.x = np.r_[r.x[0] - np.sum(w * mean), w]
    return r


def chain_backgrounds(table, index, n):
    """Each chain's background in an all-against-all table of qelRefine:
    the mean of the lowest 80 % of the tm_mean of the pairs it is in (every
    pair once, in whichever chain's rows it is)."""
    pairs = {}
    for q, t, m in zip(table["query"], table["target"], table["tm_mean"]):
        a, b = index[q], index[t]
        pairs[(min(a, b), max(a, b))] = m
    of = [[] for _ in range(n)]
    for (a, b), m in pairs.items():
        of[a].append(m)
        of[b].append(m)
    out = np.zeros(n)
    for c, v in enumerate(of):
        if v:
            v = np.sort(v)
            out[c] = v[:max(1, int(len(v) * 4 // 5))].mean()
    return out


def null_tail(z, share=NULL_TAIL_SHARE):
    """The cut at the (1 - share) point of log-odds z of pairs of different
    folds and the exponential decay above it (maximum likelihood)."""
    cut = np.quantile(z, 1 - share)
    return cut, 1.0 / np.mean(z[z > cut] - cut)


def refinement_version(root, bindir):
    version = subprocess.run([sd.program(bindir, "refine", "qelRefine"), "--version"], stdout=subprocess.PIPE,
                             text=True).stdout.strip()
    commit = subprocess.run(["git", "-C", root, "log", "-1", "--format=%h", "--", "refine"],
                            stdout=subprocess.PIPE, text=True).stdout.strip()
    return "%s, refine/ at commit %s" % (version, commit or "unknown")


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(root, "build", "release"), help="build directory")
    ap.add_argument("--data", default=os.path.join(root, "..", "shared", "scop40"), help="SCOP40 directory")
    ap.add_argument("--half", choices=("A", "B"), default="A", help="the half fitted on (default A)")
    ap.add_argument("--out", default=os.path.join(root, "stats", "models.tsv"), help="file written")
    ap.add_argument("--threads", type=int, default=0, help="qelRefine's threads (0: all cores)")
    args = ap.parse_args()

    data = os.path.abspath(args.data)
    pdbdir = os.path.join(data, "pdb")
    sccs = sd.load_lookup(data)
    ids = sorted(os.listdir(pdbdir))
    half_a, half_b = sd.split_halves(ids, sccs)
    half = half_a if args.half == "A" else half_b
    lines = ["# Written by stats/fit/fit_models.py; rebuild after rerunning it (docs/statistics.md).",
             "meta\tdata\tSCOP40 (SCOPe 2.01), %d domains" % len(ids),
             "meta\tsplit\tfolds in name order, each fold's domains in id order dealt alternately to A and B",
             "meta\tfitted_on\thalf %s, %d domains" % (args.half, len(half)),
             "meta\trefinement\t%s" % refinement_version(root, args.bin)]

    with tempfile.TemporaryDirectory() as tmp:
        listed = os.path.join(tmp, "half.list")
        sd.write_list(listed, pdbdir, half)
        for method in METHODS:
            names, lengths, m = sd.profile_matrix(args.bin, listed, method, tmp)
            folds = np.array([sd.fold_of(sccs[s]) for s in names])
            neg = (folds[:, None] != folds[None, :])
            qi, ti = np.nonzero(neg)
            ll = np.log(lengths)
            params, r = fit_profile_fallback(m[qi, ti], ll[qi], ll[ti], ll.mean())
            print("%s fallback: %d pairs, %s" % (method, len(qi), r.message), file=sys.stderr)
            for param, terms in params.items():
                for term, value in terms:
                    lines.append("profile_fallback:%s\t%s\t%s\t%.10g" % (method, param, term, value))
            # The tail beyond the knee of each query's own background.
            bg = sd.table_backgrounds(args.bin, tmp, method)
            fitted = np.array([s == "query" for s in bg["source"]])
            rows = qi[fitted[qi]]
            cols = ti[fitted[qi]]
            logp = sd.gumbel_log_sf_of(m[rows, cols], lengths[cols], bg, rows)
            beyond = logp[logp < np.log(KNEE)] - np.log(KNEE)
            # Too few pairs to say: the Gumbel's own tail.
            rate = min(1.0, 1.0 / np.mean(-beyond)) if len(beyond) >= MIN_TAIL_PAIRS else 1.0
            print("%s tail: %d pairs of other folds beyond the knee (%.0f expected), rate %.3f"
                  % (method, len(beyond), KNEE * len(rows), rate), file=sys.stderr)
            lines.append("profile_tail:%s\tlog_knee\t1\t%.10g" % (method, np.log(KNEE)))
            lines.append("profile_tail:%s\trate\t1\t%.10g" % (method, rate))

        k = len(half) - 1
        # Every pair from every start (what qelSearch, qelQuery and qelWeb
        # refine); and as qelRefine refines them by default (its cascade),
        # for the backgrounds of every pair and of K = 100 and 200.
        t = sd.refined_pairs(args.bin, listed, k, ["-f", "0"], threads=args.threads)
        searched = {j: sd.refined_pairs(args.bin, listed, j, ["-r", "excess"], threads=args.threads)
                    for j in SEARCH_KS + (k,)}
    index = {s: i for i, s in enumerate(half)}
    lengths = dict(zip(names, lengths))
    qi = np.array([index[s] for s in t["query"]])
    ti = np.array([index[s] for s in t["target"]])
    once = qi < ti
    q = [half[i] for i in qi[once]]
    tg = [half[i] for i in ti[once]]
    tq, tt = t["tm_query"][once], t["tm_target"][once]
    lq = np.log([lengths[s] for s in q])
    lt = np.log([lengths[s] for s in tg])
    same = np.array([sd.fold_of(sccs[a]) == sd.fold_of(sccs[b]) for a, b in zip(q, tg)])
    X = feature_values(SAME_FOLD_TERMS, tq, tt, lq, lt)
    r = fit_logistic(X, same.astype(float))
    print("same_fold: %d pairs (%d same fold), %s" % (len(same), same.sum(), r.message), file=sys.stderr)
    for term, value in zip(SAME_FOLD_TERMS, r.x):
        lines.append("same_fold\tlogit\t%s\t%.10g" % (term, value))
    cut, decay = null_tail((X @ r.x)[~same])
    print("refined_null: cut %.3f, decay %.3f" % (cut, decay), file=sys.stderr)
    lines.append("refined_null\tcut\t1\t%.10g" % cut)
    lines.append("refined_null\ttail_share\t1\t%.10g" % NULL_TAIL_SHARE)
    lines.append("refined_null\tdecay\t1\t%.10g" % decay)

    # Both chains' backgrounds, as qelRefine's searches of the half have them.
    rows = []
    # The pairs' TM-scores as qelRefine gives them (the search of every pair).
    by_pair = {(index[a], index[b]): (x, y) for a, b, x, y in zip(searched[k]["query"], searched[k]["target"],
                                                                   searched[k]["tm_query"], searched[k]["tm_target"])}
    cq = np.array([by_pair[(a, b)][0] for a, b in zip(qi[once], ti[once])])
    ct = np.array([by_pair[(a, b)][1] for a, b in zip(qi[once], ti[once])])
    for j, table in searched.items():
        bg = chain_backgrounds(table, index, len(half))
        check = np.array([bg[index[s]] for s in table["target"]]) - (table["tm_mean"] - table["tm_excess"])
        if np.max(np.abs(check)) > 1e-4:
            raise SystemExit("fit_models: the backgrounds differ from qelRefine's (%.2g)" % np.max(np.abs(check)))
        share = np.full(len(tq), np.log(min(1.0, j / (len(half) - 1))))
        rows.append(feature_values(BACKGROUND_TERMS, cq, ct, lq, lt, bg[qi[once]] + bg[ti[once]], share))
    X = np.vstack(rows)
    y = np.tile(same, len(rows))
    r = fit_logistic_scaled(X, y.astype(float))
    print("same_fold_backgrounds: %d x %d pairs, %s" % (len(rows), len(same), r.message), file=sys.stderr)
    for term, value in zip(BACKGROUND_TERMS, r.x):
        lines.append("same_fold_backgrounds\tlogit\t%s\t%.10g" % (term, value))
    # Below the smallest share fitted the model is not extended: it takes that one.
    lines.append("same_fold_backgrounds\tmin_ln_share\t1\t%.10g" % np.log(min(SEARCH_KS) / (len(half) - 1)))
    cut, decay = null_tail((X @ r.x)[~y], BACKGROUND_NULL_SHARE)
    print("refined_null_backgrounds: cut %.3f, decay %.3f" % (cut, decay), file=sys.stderr)
    lines.append("refined_null_backgrounds\tcut\t1\t%.10g" % cut)
    lines.append("refined_null_backgrounds\ttail_share\t1\t%.10g" % BACKGROUND_NULL_SHARE)
    lines.append("refined_null_backgrounds\tdecay\t1\t%.10g" % decay)
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote %s" % args.out, file=sys.stderr)


if __name__ == "__main__":
    main()
