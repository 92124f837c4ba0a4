#!/usr/bin/env bash
# qelTable on a synthetic qelAvA matrix: seconds, matrix cells per second
# and peak memory for each kind of output.
# usage: bench/tables/table_throughput.sh [build dir] [entries]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/release}"
n="${2:-4000}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$n" "$work" <<'PY'
import random, sys
n, work = int(sys.argv[1]), sys.argv[2]
random.seed(7)
with open(f"{work}/db.names", "w") as f:
    for k in range(n):
        f.write(f"/data/pdb/e{k:05d}.pdb\t{random.randint(40, 400)}\tA\n")
with open(f"{work}/m.sw", "w") as f:
    for i in range(n):
        f.write("".join(f"{random.uniform(0, 60):.6g}\t" for _ in range(n - 1 - i)) + "\n")
PY
cells=$((n * (n - 1) / 2))
echo "$n entries, $cells cells"
for args in "--top 10" "--top 100" "--min 0.3" "--cluster-min 0.3 --clusters /dev/null" "--heatmap $work/h.png"; do
  /usr/bin/time -f "%e %M" -o "$work/time" "$build/tables/qelTable" -sw "$work/db.names" "$work/m.sw" $args >/dev/null
  read -r seconds kib <"$work/time"
  awk -v a="$args" -v s="$seconds" -v k="$kib" -v c="$cells" \
    'BEGIN { printf "%-40s %6.2f s  %6.1f M cells/s  %6.1f MiB\n", a, s, c / s / 1e6, k / 1024 }'
done
