#!/usr/bin/env bash
# Makes the all-pairs benchmark databases (N = 1000 and 4000 entries of
# 100-400 residues, dim 1 and 2) in bench/data, which git ignores.
#   bench/allpairs_fast/gen_bench_dbs.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/fast}
cmake --build "$build" --target make_bench_db >/dev/null
mkdir -p "$root/bench/data"
for n in 1000 4000; do
  for dim in 1 2; do
    out=$root/bench/data/avabench-n$n-d$dim.db
    [ -f "$out" ] || "$build/bench/allpairs_fast/make_bench_db" "$out" "$n" "$dim" 100 400 "$((n + dim))"
    echo "$out"
  done
done
