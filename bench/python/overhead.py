#!/usr/bin/python3
"""The Python module's overhead, side by side with the C++ it calls.

  overhead.py compare  BUILD [FIRST SECOND]   qel.compare / qel.refine against
                                             compareChains / refineChains
                                             (bench_python_calls), one core
  overhead.py allpairs BUILD [DIR]           qel.all_pairs against qelAvA on a
                                             qelMkDB -sw2 database of DIR
                                             (default ../shared/scop40/pdb)
  overhead.py memory   BUILD                 peak memory of chains from arrays,
                                             of .ca and of all_pairs

Rounds alternate the two sides; each round gives a ratio, and the median
ratio is the figure (the machine is shared and its speed drifts). Run from
the source tree with Debian's interpreter; BUILD is the build directory
(build/release)."""

import glob
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
GLOBINS = os.path.join(SOURCE, "..", "shared", "pdb-globins", "pdb")


def use_build(build):
    sys.path.insert(0, os.path.join(os.path.abspath(build), "python"))
    global qel
    import qel  # noqa: F401


def mean_call(call, seconds):
    """Mean time of one call over about that many seconds of calls."""
    count, started = 0, time.perf_counter()
    while True:
        for _ in range(20):
            call()
        count += 20
        elapsed = time.perf_counter() - started
        if elapsed >= seconds:
            return elapsed / count


def cpp_times(build, first, second):
    done = subprocess.run(
        [os.path.join(build, "bench", "python", "bench_python_calls"), "--benchmark_format=json",
         "--benchmark_min_time=0.5", first, second], capture_output=True, text=True, check=True)
    return {b["name"]: b["real_time"] * 1e-6 for b in json.loads(done.stdout)["benchmarks"]}


def compare_overhead(build, first, second, rounds=15):
    # One core for both sides (the C++ run inherits it).
    core = sorted(os.sched_getaffinity(0))[-1]
    os.sched_setaffinity(0, {core})
    a, b = qel.read_chain(first), qel.read_chain(second)
    print("pair: %s (%d) x %s (%d), core %d" % (first, len(a), second, len(b), core))

    def compare_and_read():
        c = qel.compare(a, b)
        return c.score, c.rmsd, c.pairs, c.rotation, c.translation, c.tm_score_a, c.tm_score_b

    rows = {"compare": [], "compare + results": [], "refine": []}
    for _ in range(rounds):
        cpp = cpp_times(build, first, second)
        python = {"compare": mean_call(lambda: qel.compare(a, b), 0.5),
                  "compare + results": mean_call(compare_and_read, 0.5),
                  "refine": mean_call(lambda: qel.refine(a, b), 0.5)}
        rows["compare"].append((python["compare"], cpp["BM_CompareChains"]))
        rows["compare + results"].append((python["compare + results"], cpp["BM_CompareChains"]))
        rows["refine"].append((python["refine"], cpp["BM_RefineChains"]))
    print("%-18s %12s %12s %14s" % ("call", "python us", "c++ us", "python / c++"))
    for name, pairs in rows.items():
        ratios = [p / c for p, c in pairs]
        print("%-18s %12.1f %12.1f %8.3f (%.3f-%.3f)" % (
            name, 1e6 * statistics.median(p for p, _ in pairs), 1e6 * statistics.median(c for _, c in pairs),
            statistics.median(ratios), min(ratios), max(ratios)))


def all_pairs_overhead(build, directory, rounds=7):
    paths = sorted(p for p in glob.glob(os.path.join(directory, "*")) if os.path.isfile(p))
    with tempfile.TemporaryDirectory() as scratch:
        database = os.path.join(scratch, "set.ava")
        subprocess.run([os.path.join(build, "mkdb", "qelMkDB"), "-q", "-sw2", "--avadb", database, *paths],
                       check=True, capture_output=True)
        ava = [os.path.join(build, "allpairs", "qelAvA"), database, "-sw"]
        chains = [qel.read_chain(p) for p in paths]
        # The same scores, once.
        lines = subprocess.run(ava, capture_output=True, text=True, check=True).stdout.split("\n")
        scores = qel.all_pairs(chains, "-sw2")
        for i in (0, len(paths) // 2, len(paths) - 2):
            assert lines[i].split("\t")[:-1] == ["%g" % scores[i, j] for j in range(i + 1, len(paths))]
        for cpus in (sorted(os.sched_getaffinity(0)), sorted(os.sched_getaffinity(0))[:2]):
            os.sched_setaffinity(0, set(cpus))
            pairs = []
            for _ in range(rounds):
                started = time.perf_counter()
                subprocess.run(ava, stdout=subprocess.DEVNULL, check=True)
                program = time.perf_counter() - started
                started = time.perf_counter()
                qel.all_pairs(chains, "-sw2")
                module = time.perf_counter() - started
                pairs.append((module, program))
            ratios = [m / p for m, p in pairs]
            print("%d chains, %d cores: qel.all_pairs %.3f s, qelAvA %.3f s, ratio %.3f (%.3f-%.3f)" % (
                len(paths), len(cpus), statistics.median(m for m, _ in pairs), statistics.median(p for _, p in pairs),
                statistics.median(ratios), min(ratios), max(ratios)))


MEMORY_PROBE = r"""
import sys
import numpy as np
sys.path.insert(0, sys.argv[1])
import qel
n, what = int(sys.argv[2]), sys.argv[3]

def status(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024

def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")

dtype = np.float32 if what.endswith("32") else np.float64
ca = np.cumsum(np.random.default_rng(1).normal(size=(n, 3)), axis=0).astype(dtype)
ca = ca[:, [0, 1, 2]] if what == "chain64 strided" else ca
sequence = "A" * n
keep = []
if what == "view":
    chain = qel.Chain(ca, sequence)
if what == "all_pairs":
    chains = [qel.Chain(ca[k * 1000:(k + 1) * 1000], sequence[:1000]) for k in range(n // 1000)]
    size = sum(c.ca.nbytes for c in chains)
before = status("VmRSS")
reset_peak()
if what.startswith("chain"):
    keep.append(qel.Chain(ca, sequence))
elif what == "view":
    keep.extend(chain.ca for _ in range(100))
elif what == "all_pairs":
    keep.append(qel.all_pairs(chains))
    size = sum(c.ca.nbytes for c in chains)
print(size if what == "all_pairs" else ca.nbytes, status("VmHWM") - before, status("VmRSS") - before)
"""


def memory(build):
    python = os.path.join(os.path.abspath(build), "python")
    cases = [("chain64", 4_000_000, "Chain from float64 (n, 3)"),
             ("chain32", 4_000_000, "Chain from float32 (n, 3)"),
             ("view", 4_000_000, "100 x chain.ca (float64 input)"),
             ("all_pairs", 2_000_000, "all_pairs of 2000 x 1000 residues")]
    print("%-36s %10s %12s %12s" % ("", "input MB", "peak +MB", "kept +MB"))
    for what, n, label in cases:
        done = subprocess.run([sys.executable, "-c", MEMORY_PROBE, python, str(n), what], capture_output=True,
                              text=True, check=True)
        size, peak, kept = map(int, done.stdout.split())
        print("%-36s %10.1f %12.1f %12.1f" % (label, size / 1e6, peak / 1e6, kept / 1e6))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    what, build = sys.argv[1], sys.argv[2]
    use_build(build)
    if what == "compare":
        first, second = sys.argv[3:5] if len(sys.argv) >= 5 else (os.path.join(GLOBINS, "d1cqxa1"),
                                                                     os.path.join(GLOBINS, "d1x9fc_"))
        compare_overhead(build, first, second)
    elif what == "allpairs":
        all_pairs_overhead(build, sys.argv[3] if len(sys.argv) > 3 else os.path.join(SOURCE, "..", "shared",
                                                                                       "scop40", "pdb"))
    elif what == "memory":
        memory(build)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
