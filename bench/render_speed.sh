#!/usr/bin/env bash
# Render speed against its floor, in one run: a ten-minute piece rendered by
# the program vs bench/floors/floor_render, which only decodes every file the
# same render drew (once each) and writes a WAV of the same length. The drawn
# files are found by tracing one untimed render (strace). Rounds interleave.
#   bash bench/render_speed.sh [build-dir] [rounds] [duration MM:SS] [seed]
set -euo pipefail
build="${1:-build}"
rounds="${2:-3}"
duration="${3:-10:00}"
seed="${4:-1}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
secs=$(awk -F: '{ print $1 * 60 + $2 }' <<<"$duration")

strace -f -qq -e trace=openat -o "$out/trace" "$build/sonoquill" --render "$out/piece.wav" --duration "$duration" \
    --seed "$seed" >/dev/null 2>&1
grep -v ' = -1 ' "$out/trace" | grep -o '"[^"]*/Sounds/[^"]*\.[A-Za-z0-9]*"' | tr -d '"' | sort -u >"$out/drawn"
echo "the render draws $(wc -l <"$out/drawn") distinct files"

for r in $(seq "$rounds"); do
    /usr/bin/time -f "%e %M" -o "$out/ours" "$build/sonoquill" --render "$out/piece.wav" --duration "$duration" \
        --seed "$seed" >/dev/null 2>"$out/err"
    /usr/bin/time -f "%e %M" -o "$out/floor" "$build/bench/floor_render" "$out/drawn" "$secs" "$out/floor.wav" >/dev/null
    read -r ours kb <"$out/ours"
    read -r floor fkb <"$out/floor"
    echo "$ours $floor $kb $fkb" >>"$out/rounds"
    awk -v o="$ours" -v f="$floor" -v kb="$kb" -v r="$r" \
        'BEGIN { printf "round %d: program %.2f s (peak RSS %.0f MiB), floor %.2f s, ratio %.2f\n", r, o, kb / 1024, f, o / f }'
done
awk -v secs="$secs" '
function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t } }
function med(a, n) { return n % 2 ? a[(n+1)/2] : (a[n/2] + a[n/2+1]) / 2 }
{ n++; o[n] = $1; f[n] = $2; q[n] = $1 / $2 }
END { sort(o, n); sort(f, n); sort(q, n)
      printf "program %.2f s median (%.2f-%.2f), %.0fx real time\n", med(o, n), o[1], o[n], secs / med(o, n)
      printf "floor   %.2f s median (%.2f-%.2f)\n", med(f, n), f[1], f[n]
      printf "ratio   %.2f median (%.2f-%.2f), n=%d\n", med(q, n), q[1], q[n], n }' "$out/rounds"
