#!/usr/bin/env python3
"""TMalign on every unordered pair of a directory of structures, cached.

Each pair (a, b) with a < b by file name is run once as `TMalign a b`; its
output gives both normalisations. The table is written as it grows to
FILE.partial (a restarted run skips the pairs already there) and renamed to
FILE when every pair is in, so a complete FILE can be reused by anyone.

Columns: a b length_a length_b aligned_length rmsd tm_by_a tm_by_b
"""
import argparse
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HEADER = "a\tb\tlength_a\tlength_b\taligned_length\trmsd\ttm_by_a\ttm_by_b\n"


def parse(out):
    la = lb = aligned = None
    rmsd = tma = tmb = None
    for line in out.split("\n"):
        if line.startswith("Length of Chain_1:"):
            la = int(line.split()[3])
        elif line.startswith("Length of Chain_2:"):
            lb = int(line.split()[3])
        elif line.startswith("Aligned length="):
            f = line.replace(",", " ").replace("=", " ").split()
            aligned, rmsd = int(f[2]), float(f[4])
        elif line.startswith("TM-score=") and "Chain_1" in line:
            tma = float(line.split()[1])
        elif line.startswith("TM-score=") and "Chain_2" in line:
            tmb = float(line.split()[1])
    if None in (la, lb, aligned, rmsd, tma, tmb):
        return None
    return la, lb, aligned, rmsd, tma, tmb


def run_pair(pdbdir, a, b):
    out = subprocess.run(["nice", "-n", "19", "TMalign", os.path.join(pdbdir, a), os.path.join(pdbdir, b)],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return parse(out)


def load(path):
    """{(a, b): (la, lb, aligned, rmsd, tma, tmb)} from a table (complete or partial)."""
    table = {}
    if not os.path.exists(path):
        return table
    with open(path) as f:
        for line in f:
            p = line.rstrip("\n").split("\t")
            if len(p) != 8 or p[0] == "a":
                continue
            table[(p[0], p[1])] = (int(p[2]), int(p[3]), int(p[4]), float(p[5]), float(p[6]), float(p[7]))
    return table


def compute(pdbdir, path, jobs):
    """Fills path (unless complete) and returns its table."""
    if os.path.exists(path):
        return load(path)
    ids = sorted(os.listdir(pdbdir))
    partial = path + ".partial"
    done = load(partial)
    todo = [(ids[i], ids[j]) for i in range(len(ids)) for j in range(i + 1, len(ids))
            if (ids[i], ids[j]) not in done]
    print("TMalign: %d pairs done, %d to go" % (len(done), len(todo)), file=sys.stderr)
    t0 = time.time()
    with open(partial, "a") as out:
        if not done:
            out.write(HEADER)
        with ThreadPoolExecutor(max_workers=jobs) as pool:
            chunk = 2000
            for c in range(0, len(todo), chunk):
                part = todo[c:c + chunk]
                for (a, b), r in zip(part, pool.map(lambda ab: run_pair(pdbdir, *ab), part)):
                    if r is None:
                        print("TMalign failed on %s %s" % (a, b), file=sys.stderr)
                        continue
                    done[(a, b)] = r
                    out.write("%s\t%s\t%d\t%d\t%d\t%.2f\t%.5f\t%.5f\n" % ((a, b) + r))
                out.flush()
                print("TMalign: %d / %d in %.0f s" % (c + len(part), len(todo), time.time() - t0), file=sys.stderr)
    expected = len(ids) * (len(ids) - 1) // 2
    if len(done) == expected:
        os.replace(partial, path)
    return done


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("pdbdir")
    ap.add_argument("table")
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    args = ap.parse_args()
    compute(args.pdbdir, args.table, args.jobs)


if __name__ == "__main__":
    main()
