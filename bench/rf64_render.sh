#!/usr/bin/env bash
# A render past 4 GiB: 7 hours of 16-bit stereo (4.4 GB) must come out as RF64
# whose header counts every frame, not a RIFF whose 32-bit sizes wrapped.
# Takes a minute or two and 4.4 GB of disk, so it is not part of every CI run.
#   bash bench/rf64_render.sh [build-dir]
set -euo pipefail
build="${1:-build}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
/usr/bin/time -f "%e %M" -o "$out/time" "$build/sonoquill" --render "$out/long.wav" --duration 07:00:00 \
    --seed 1 --tempo 55 >"$out/summary" 2>"$out/err"
read -r secs kb <"$out/time"
frames=$(awk '/length/ { gsub(/\(/, "", $4); print $4 }' "$out/summary")
id=$(head -c 4 "$out/long.wav")
data=$(od -An -t u8 -j 28 -N 8 "$out/long.wav" | tr -d ' ')
size=$(stat -c %s "$out/long.wav")
echo "rendered 7 h in ${secs} s (peak RSS $((kb / 1024)) MiB): ${size} bytes, header id ${id}"
echo "summary frames ${frames}; ds64 data size ${data} bytes = $((data / 4)) frames"
if [ "$id" = RF64 ] && [ "$((data / 4))" = "$frames" ] && [ "$size" -ge "$data" ]; then
    echo "OK: RF64 with its full length"
else
    echo "FAIL"
    exit 1
fi
