#!/usr/bin/env bash
# Whole-process times of qelOvO against TMalign (Debian's tm-align) on the
# same pairs of bundled examples, run side by side in one call.
# usage: bench/pairwise/vs_tmalign.sh [qelOvO binary] [method] [rounds]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
qel="${1:-$root/build/release/pairwise/qelOvO}"
method="${2:--sw2}"
rounds="${3:-5}"
command -v TMalign >/dev/null || { echo "TMalign not found (apt-get install tm-align)" >&2; exit 1; }
[ -x "$qel" ] || { echo "qelOvO not found at $qel" >&2; exit 1; }

examples=("$root"/examples/*.pdb)
firsts=()
seconds=()
for ((i = 0; i < ${#examples[@]}; i++)); do
  for ((j = i + 1; j < ${#examples[@]}; j++)); do
    firsts+=("${examples[i]}")
    seconds+=("${examples[j]}")
  done
done
pairs=${#firsts[@]}

now() { date +%s%N; }

# Rounds alternate the two programs so drift of the machine hits both.
qel_ns=0
tm_ns=0
for ((r = 0; r < rounds; r++)); do
  t0=$(now)
  for ((k = 0; k < pairs; k++)); do "$qel" "$method" "${seconds[k]}" "${firsts[k]}" >/dev/null; done
  t1=$(now)
  for ((k = 0; k < pairs; k++)); do TMalign "${firsts[k]}" "${seconds[k]}" >/dev/null; done
  t2=$(now)
  qel_ns=$((qel_ns + t1 - t0))
  tm_ns=$((tm_ns + t2 - t1))
done

runs=$((rounds * pairs))
awk -v q="$qel_ns" -v t="$tm_ns" -v n="$runs" -v m="$method" 'BEGIN {
  printf "pairs run: %d (each program)\n", n
  printf "qelOvO %s: %.3f ms per pair\n", m, q / n / 1e6
  printf "TMalign:     %.3f ms per pair\n", t / n / 1e6
  printf "TMalign / qelOvO: %.1f\n", t / q
}'
