#!/usr/bin/env bash
# The TM-score of compare/ (the pairs of the alignment under their RMSD
# superposition) beside TMscore's (Debian's tm-align) for the same pairs,
# where TMscore searches the superposition that maximises it.
# usage: bench/tables/tm_vs_tmscore.sh [build dir] [method]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/release}"
method="${2:--sw1}"
command -v TMscore >/dev/null || { echo "TMscore not found (apt-get install tm-align)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
examples=("$root"/examples/*.pdb)
echo "first second pairs rmsd tm_ours tm_TMscore"
for ((i = 0; i < ${#examples[@]}; i++)); do
  for ((j = i + 1; j < ${#examples[@]}; j++)); do
    read -r ours rmsd pairs < <("$build/bench/tables/tm_pairs" "$method" "${examples[i]}" "${examples[j]}" "$work")
    theirs=$(TMscore "$work/b.pdb" "$work/a.pdb" | awk '/^TM-score/ {print $3; exit}')
    echo "$(basename "${examples[i]}" .pdb) $(basename "${examples[j]}" .pdb) $pairs $rmsd $ours $theirs"
  done
done
