#!/usr/bin/env bash
# Render speed and peak memory of a ten-minute piece with the example library.
#   bash bench/render_speed.sh [build-dir]
set -euo pipefail
build="${1:-build}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for seed in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$out/time" "$build/sonoquill" --render "$out/piece.wav" --duration 10:00 \
        --seed "$seed" >/dev/null 2>"$out/err"
    read -r secs kb <"$out/time"
    awk -v s="$secs" -v kb="$kb" -v seed="$seed" \
        'BEGIN { printf "seed %d: %.2f s wall, %.0fx real time, peak RSS %.1f MiB\n", seed, s, 600 / s, kb / 1024 }'
done
