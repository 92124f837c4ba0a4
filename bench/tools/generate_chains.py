#!/usr/bin/env python3
"""Writes PDB files of synthetic C-alpha chains for timing qelMkDB.

Each chain is a walk of 3.8 A steps whose virtual bond angles and dihedrals
are drawn around helix and strand values, so that the chains look like
protein backbones rather than random coils.
"""
import argparse
import math
import os
import random


def chain(length, rng):
    points = [(0.0, 0.0, 0.0), (3.8, 0.0, 0.0), (5.0, 3.6, 0.0)]
    while len(points) < length:
        helix = rng.random() < 0.5
        angle = math.radians(rng.gauss(91.0 if helix else 120.0, 6.0))
        dihedral = math.radians(rng.gauss(50.0 if helix else -170.0, 15.0))
        a, b, c = points[-3], points[-2], points[-1]
        bc = [c[i] - b[i] for i in range(3)]
        norm = math.sqrt(sum(v * v for v in bc))
        bc = [v / norm for v in bc]
        ab = [b[i] - a[i] for i in range(3)]
        n = [ab[1] * bc[2] - ab[2] * bc[1], ab[2] * bc[0] - ab[0] * bc[2], ab[0] * bc[1] - ab[1] * bc[0]]
        norm = math.sqrt(sum(v * v for v in n)) or 1.0
        n = [v / norm for v in n]
        m = [n[1] * bc[2] - n[2] * bc[1], n[2] * bc[0] - n[0] * bc[2], n[0] * bc[1] - n[1] * bc[0]]
        d = (-3.8 * math.cos(angle), 3.8 * math.sin(angle) * math.cos(dihedral),
             3.8 * math.sin(angle) * math.sin(dihedral))
        points.append(tuple(c[i] + d[0] * bc[i] + d[1] * m[i] + d[2] * n[i] for i in range(3)))
    return points


def pdb_text(points, rng):
    names = ["ALA", "GLY", "LEU", "VAL", "SER", "THR", "ASP", "GLU", "LYS", "ARG", "PHE", "PRO"]
    lines = ["HEADER    SYNTHETIC CHAIN"]
    for i, (x, y, z) in enumerate(points):
        lines.append("ATOM  %5d  CA  %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C"
                     % (i + 1, rng.choice(names), (i + 1) % 10000, x, y, z))
    lines += ["TER", "END"]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("directory", help="output directory (created if missing)")
    parser.add_argument("--count", type=int, default=5000)
    parser.add_argument("--min-length", type=int, default=100)
    parser.add_argument("--max-length", type=int, default=400)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.directory, exist_ok=True)
    for k in range(args.count):
        length = rng.randint(args.min_length, args.max_length)
        with open(os.path.join(args.directory, "chain%06d.pdb" % k), "w") as out:
            out.write(pdb_text(chain(length, rng), rng))


if __name__ == "__main__":
    main()
