#!/usr/bin/env bash
# Wall time of qelAvAMPI with 1, 2 and 4 ranks on this machine (ranks share
# the cores) beside qelAvA's single-process fast path, on one database.
#   bench/mpi/scaling.sh [BUILD_DIR] [N] [METHOD]
# Makes bench/data/avampi-nN-d2.db (lengths 100-400) when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
n=${2:-3000}
method=${3:--sw}
db=$root/bench/data/avampi-n$n-d2.db
mkdir -p "$root/bench/data"
[ -f "$db" ] || "$build/bench/allpairs_fast/make_bench_db" "$db" "$n" 2 100 400 "$n"
mpirun=(mpirun --oversubscribe --bind-to none)
[ "$(id -u)" -eq 0 ] && mpirun+=(--allow-run-as-root)
reference=$(mktemp)
trap 'rm -f "$reference"' EXIT
/usr/bin/time -f "qelAvA        %e s wall, %U s user" "$build/allpairs/qelAvA" "$db" "$method" >"$reference"
for ranks in 1 2 4; do
  /usr/bin/time -f "qelAvAMPI R=$ranks %e s wall, %U s user" \
    "${mpirun[@]}" -n "$ranks" "$build/mpi/qelAvAMPI" "$db" "$method" | cmp -s - "$reference" ||
    echo "R=$ranks: output differs from qelAvA" >&2
done
