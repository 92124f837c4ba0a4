#!/usr/bin/env bash
# Time qelQuery --align adds per hit: a database of N synthetic chains of L
# residues, served by qelSrv on a free port; the same query asks for all N
# hits with and without --align, RUNS times each, in turn.
# Usage: bench/query/align_time.sh BUILD_DIR [N [L [RUNS]]]
set -euo pipefail
build=${1:?build directory}
n=${2:-100}
length=${3:-300}
runs=${4:-5}
work=$(mktemp -d)
daemon=""
cleanup() {
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 - "$work/chains" "$n" "$length" <<'PY'
import math, os, random, sys
out, n, length = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(out)
names = "ALA ARG ASN ASP CYS GLN GLU GLY HIS ILE LEU LYS MET PHE PRO SER THR TRP TYR VAL".split()
for c in range(n):
    rnd = random.Random(c + 1)
    lines, x, y, z = [], 0.0, 0.0, 0.0
    theta, phi = 0.0, 0.0
    for i in range(length):
        # A helix-like walk that bends now and then, 3.8 A steps.
        theta += 1.75 + rnd.gauss(0, 0.15)
        phi += 0.1 * rnd.gauss(0, 1)
        x += 3.8 * math.cos(theta) * math.cos(phi)
        y += 3.8 * math.sin(theta) * math.cos(phi)
        z += 3.8 * math.sin(phi) + 1.5
        lines.append("ATOM  %5d  CA  %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C\n"
                     % (i + 1, names[rnd.randrange(20)], i + 1, x, y, z))
    with open(os.path.join(out, "c%03d.pdb" % c), "w") as f:
        f.writelines(lines)
        f.write("END\n")
PY

"$build/mkdb/qelMkDB" -q --srvdb "$work/qel-sw.db" "$work"/chains/*.pdb 2>/dev/null
cp "$(dirname "$0")/../../engine/QEL.cl" "$work/"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$build/daemon/qelSrv" --port "$port" --foreground --dir "$work" --address 127.0.0.1 >"$work/srv.out" 2>&1 &
daemon=$!
for _ in $(seq 100); do
  "$build/query/qelQuery" -p "$port" -n 1 "$work/chains/c000.pdb" >/dev/null 2>&1 && break
  sleep 0.1
done

query=("$build/query/qelQuery" -p "$port" -n "$n" --names "$work/qel-sw.db.names" "$work/chains/c000.pdb")
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
plain=(); aligned=()
for _ in $(seq "$runs"); do
  plain+=("$(seconds "${query[@]}" --format tsv)")
  aligned+=("$(seconds "${query[@]}" --align)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
p=$(median "${plain[@]}"); a=$(median "${aligned[@]}")
printf 'hits %d of %d residues: table %.3f s, with --align %.3f s, %.2f ms per hit\n' \
  "$n" "$length" "$p" "$a" "$(echo "($a - $p) * 1000 / $n" | bc -l)"
