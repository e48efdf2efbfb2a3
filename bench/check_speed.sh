#!/usr/bin/env bash
# Wall time of `sonoquill --check-library` on the example library (39 samples,
# every one opened and read to its end), against the floor of the same
# program starting and answering --version. Seven runs each, interleaved.
#   bash bench/check_speed.sh [build-dir]
set -euo pipefail
build="${1:-build}"
lib="$(cd "$(dirname "$0")/.." && pwd)/library"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for i in 1 2 3 4 5 6 7; do
    /usr/bin/time -f "%e" -a -o "$out/floor" "$build/sonoquill" --version >/dev/null 2>&1
    /usr/bin/time -f "%e" -a -o "$out/check" "$build/sonoquill" --check-library "$lib" >/dev/null 2>&1
done
summary() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.2f %.2f %.2f", v[1], v[4], v[7] }'; }
read -r fmin fmed fmax <<<"$(summary "$out/floor")"
read -r cmin cmed cmax <<<"$(summary "$out/check")"
echo "floor (--version):        min $fmin  median $fmed  max $fmax s"
echo "--check-library example:  min $cmin  median $cmed  max $cmax s"
awk -v c="$cmed" -v f="$fmed" 'BEGIN { printf "check minus floor (median): %.2f s; ratio %.1fx\n", c - f, (f > 0 ? c / f : 0) }'
