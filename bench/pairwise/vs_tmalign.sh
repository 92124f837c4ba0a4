#!/usr/bin/env bash
# Whole-process times of qelOvO against TMalign (Debian's tm-align) on the
# same pairs, run side by side in one call: every pair of the bundled
# examples, or of the structure files in DIR (e.g. ../shared/pdb-globins/pdb).
# Rounds alternate the programs; wall and processor (user + system) time of
# the runs are summed per program.
# usage: bench/pairwise/vs_tmalign.sh [qelOvO binary] [method] [rounds] [DIR]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
qel="${1:-$root/build/release/pairwise/qelOvO}"
method="${2:--sw2}"
rounds="${3:-5}"
dir="${4:-}"
command -v TMalign >/dev/null || { echo "TMalign not found (apt-get install tm-align)" >&2; exit 1; }
[ -x "$qel" ] || { echo "qelOvO not found at $qel" >&2; exit 1; }

if [ -n "$dir" ]; then
  examples=()
  for f in "$dir"/*; do [ -f "$f" ] && examples+=("$f"); done
else
  examples=("$root"/examples/*.pdb)
fi
firsts=()
seconds=()
for ((i = 0; i < ${#examples[@]}; i++)); do
  for ((j = i + 1; j < ${#examples[@]}; j++)); do
    firsts+=("${examples[i]}")
    seconds+=("${examples[j]}")
  done
done
pairs=${#firsts[@]}

# Runs every pair once with one program; prints wall and processor seconds.
timed() {
  local TIMEFORMAT='%R %U %S'
  { time "$@" >/dev/null; } 2>&1
}
run_qel() { for ((k = 0; k < pairs; k++)); do "$qel" "$method" "${seconds[k]}" "${firsts[k]}"; done; }
run_tm() { for ((k = 0; k < pairs; k++)); do TMalign "${firsts[k]}" "${seconds[k]}"; done; }

qel_wall=0 qel_cpu=0 tm_wall=0 tm_cpu=0
for ((r = 0; r < rounds; r++)); do
  read -r w u s < <(timed run_qel)
  qel_wall=$(awk -v a="$qel_wall" -v b="$w" 'BEGIN { print a + b }')
  qel_cpu=$(awk -v a="$qel_cpu" -v b="$u" -v c="$s" 'BEGIN { print a + b + c }')
  read -r w u s < <(timed run_tm)
  tm_wall=$(awk -v a="$tm_wall" -v b="$w" 'BEGIN { print a + b }')
  tm_cpu=$(awk -v a="$tm_cpu" -v b="$u" -v c="$s" 'BEGIN { print a + b + c }')
done

runs=$((rounds * pairs))
awk -v qw="$qel_wall" -v qc="$qel_cpu" -v tw="$tm_wall" -v tc="$tm_cpu" -v n="$runs" -v m="$method" 'BEGIN {
  printf "pairs run: %d (each program)\n", n
  printf "qelOvO %s: %.3f ms wall, %.3f ms processor per pair\n", m, qw / n * 1e3, qc / n * 1e3
  printf "TMalign:     %.3f ms wall, %.3f ms processor per pair\n", tw / n * 1e3, tc / n * 1e3
  printf "TMalign / qelOvO: %.1f wall, %.1f processor\n", tw / qw, tc / qc
}'
