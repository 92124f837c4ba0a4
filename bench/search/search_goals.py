#!/usr/bin/python3
"""The goals of qelSearch, measured side by side in one run.

1. The same table as qelRefine for SCOP40 all against all (byte for byte,
   qelRefine's columns), and the time of both, runs taken in turn.
2. 10 SCOP40 queries against the 925 domains, whole process.
3. 10 queries against generated targets (default 100,000) from a qelMkDB
   --avadb database and from their files: peak resident memory against the
   bound 1.2 x the targets' profile bytes + 100 MB.

Whole-process wall and CPU times and peak memory are /usr/bin/time's of each
run; the two commands of a comparison run in turn and their ratio is taken
pair by pair.
"""
import argparse
import os
import statistics
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
REFINE_COLUMNS = "query,target,tm_mean,tm_query,tm_target,rmsd,aligned_length,profile_score"


def run(argv):
    """(wall s, cpu s, peak MiB) of one whole process, as /usr/bin/time counts it."""
    with tempfile.NamedTemporaryFile("r") as report:
        status = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", report.name, *argv],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        if status != 0:
            sys.exit("failed (%d): %s" % (status, " ".join(argv)))
        wall, user, system, peak = report.read().split()[-4:]
    return float(wall), float(user) + float(system), int(peak) / 1024.0


def output_of(argv):
    return subprocess.run(argv, check=True, capture_output=True).stdout


def row(label, samples):
    walls = [s[0] for s in samples]
    cpus = [s[1] for s in samples]
    peaks = [s[2] for s in samples]
    print("| %s | %.3f (%.3f-%.3f) | %.2f | %.0f |" % (label, statistics.median(walls), min(walls), max(walls),
                                                       statistics.median(cpus), max(peaks)))


def generate_targets(directory, count, parts=8):
    """count chains of 50-350 residues in parts subdirectories."""
    if os.path.isdir(directory):
        return
    per = (count + parts - 1) // parts
    jobs = []
    for k in range(parts):
        n = min(per, count - k * per)
        if n <= 0:
            break
        jobs.append(subprocess.Popen([sys.executable, os.path.join(SOURCE, "bench/tools/generate_chains.py"),
                                      os.path.join(directory, "part%d" % k), "--count", str(n), "--min-length", "50",
                                      "--max-length", "350", "--seed", str(11 + k)]))
    for job in jobs:
        if job.wait() != 0:
            sys.exit("generating the targets failed")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="the build directory (build/release)")
    parser.add_argument("--baseline-refine", help="another qelRefine to time against (default: the build's)")
    parser.add_argument("--runs", type=int, default=3, help="runs of the 925 x 925 search (default 3)")
    parser.add_argument("--query-runs", type=int, default=10, help="runs of the 10-query searches (default 10)")
    parser.add_argument("--targets", type=int, default=100000, help="generated targets (default 100000)")
    parser.add_argument("--work", default="/tmp/qel-search-bench", help="where the generated targets live")
    parser.add_argument("--skip-memory", action="store_true")
    args = parser.parse_args()

    search = os.path.join(args.build, "search/qelSearch")
    refine = args.baseline_refine or os.path.join(args.build, "refine/qelRefine")
    mkdb = os.path.join(args.build, "mkdb/qelMkDB")
    scop = os.path.join(SOURCE, "../shared/scop40/pdb")
    domains = sorted(os.listdir(scop))
    queries = [os.path.join(scop, d) for d in domains[::92][:10]]

    all_search = [search, "-q", "--columns", REFINE_COLUMNS, scop]
    all_refine = [refine, scop]
    same = output_of(all_search) == output_of(all_refine)
    print("SCOP40 all against all, qelSearch and %s: %s" % (refine, "the same table" if same else "TABLES DIFFER"))

    print("\n| command | wall s median (min-max) | cpu s | peak MiB |\n|---|---|---|---|")
    a, b = [], []
    for _ in range(args.runs):
        a.append(run(all_search))
        b.append(run(all_refine))
    row("qelSearch SCOP40 (no targets)", a)
    row("qelRefine SCOP40 (%s)" % ("baseline" if args.baseline_refine else "this build"), b)
    ratios = sorted(x[0] / y[0] for x, y in zip(a, b))
    cpu_ratios = sorted(x[1] / y[1] for x, y in zip(a, b))
    print("| ratio qelSearch / qelRefine, paired (median) | wall %.3f | cpu %.3f | |" %
          (statistics.median(ratios), statistics.median(cpu_ratios)))

    ten = [search, "-q", "-o", "/dev/null", *queries, "--target", scop]
    row("10 queries x 925 targets", [run(ten) for _ in range(args.query_runs)])

    if args.skip_memory:
        return
    targets = os.path.join(args.work, "targets-%d" % args.targets)
    generate_targets(targets, args.targets)
    db = os.path.join(args.work, "targets-%d.ava" % args.targets)
    if not os.path.exists(db):
        subprocess.run([mkdb, "-q", "-sw2", "--avadb", db, "-r", targets], check=True, stderr=subprocess.DEVNULL)
    with open(db, "rb") as f:
        _, values, entries = struct.unpack("<3I", f.read(12))
    profile_mib = values * 4 / 2**20
    bound = 1.2 * profile_mib + 100 * 10**6 / 2**20
    print("\n%d targets: profile bytes %.1f MiB, bound 1.2 x + 100 MB = %.1f MiB" % (entries, profile_mib, bound))
    print("\n| command | wall s median (min-max) | cpu s | peak MiB |\n|---|---|---|---|")
    from_db = [search, "-q", "-f", "m8", "-o", "/dev/null", *queries, "--target-db", db]
    from_files = [search, "-q", "-f", "m8", "-o", "/dev/null", *queries, "-r", "--target", targets]
    row("10 queries x %d targets, --target-db" % entries, [run(from_db) for _ in range(3)])
    row("10 queries x %d targets, files" % entries, [run(from_files) for _ in range(3)])


if __name__ == "__main__":
    main()
