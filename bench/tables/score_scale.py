#!/usr/bin/env python3
"""Where normalised scores fall on SCOP40: builds the databases of each method,
scores all pairs with qelAvA, reads every pair through qelTable and prints the
distribution of the normalised score by the SCOP relation of the two domains.

    bench/tables/score_scale.py [BUILD_DIR] [SCOP40_DIR]
"""
import os
import subprocess
import sys
import tempfile

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
scop = sys.argv[2] if len(sys.argv) > 2 else "../shared/scop40"

sccs = {}
with open(os.path.join(scop, "lookup.tsv")) as f:
    for line in f:
        sid, cls = line.split()
        sccs[sid] = cls.split(".")


def relation(a, b):
    x, y = sccs[a], sccs[b]
    if x[:4] == y[:4]:
        return "family"
    if x[:3] == y[:3]:
        return "superfamily"
    if x[:2] == y[:2]:
        return "fold"
    return "other fold"


def quantile(values, q):
    return values[min(len(values) - 1, int(q * len(values)))]


levels = ["family", "superfamily", "fold", "other fold"]
with tempfile.TemporaryDirectory() as tmp:
    for method, ava in [("-nw1", "-nw"), ("-nw2", "-nw"), ("-sw1", "-sw"), ("-sw2", "-sw")]:
        db = os.path.join(tmp, method[1:] + ".ava")
        subprocess.run([os.path.join(build, "mkdb/qelMkDB"), "-q", method, "--avadb", db,
                        os.path.join(scop, "pdb")], check=True, stderr=subprocess.DEVNULL)
        ava_run = subprocess.Popen([os.path.join(build, "allpairs/qelAvA"), db, ava], stdout=subprocess.PIPE)
        table = subprocess.run([os.path.join(build, "tables/qelTable"), ava, db + ".names", "-"],
                               stdin=ava_run.stdout, stdout=subprocess.PIPE, check=True, text=True)
        ava_run.wait()
        scores = {level: [] for level in levels}
        for line in table.stdout.splitlines()[1:]:
            f = line.split("\t")
            i, j = int(f[0]), int(f[1])
            if i > j:
                continue
            scores[relation(os.path.basename(f[2]), os.path.basename(f[4]))].append(float(f[7]))
        print(f"{method}: normalised score by SCOP relation (pairs; median, 90th, 99th percentile, max)")
        for level in levels:
            v = sorted(scores[level])
            if not v:
                continue
            print(f"  {level:12s} {len(v):7d}  {quantile(v, 0.5):.3f}  {quantile(v, 0.9):.3f}  "
                  f"{quantile(v, 0.99):.3f}  {v[-1]:.3f}")
