#!/usr/bin/env bash
# Peak memory of a render when a bank holds an 844-byte WAV whose header
# claims 1 Hz (a draw of it once cost 1.9 GB), against the same render
# without it. Three seeds each.
#   bash bench/hostile_memory.sh [build-dir]
set -euo pipefail
build="${1:-build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
# 16-bit mono WAV: rate, then 400 frames of data.
onehertz() {
    { printf RIFF; le32 836; printf 'WAVEfmt '; le32 16; le16 1; le16 1; le32 "$1"; le32 $(($1 * 2)); le16 2; le16 16
      printf data; le32 800; head -c 800 /dev/urandom; } >"$2"
}
for lib in plain hostile; do
    cp -r "$build/Sounds" "$work/$lib-Sounds"
    mkdir -p "$work/$lib" && mv "$work/$lib-Sounds" "$work/$lib/Sounds"
done
for bank in "$work"/hostile/Sounds/*/; do onehertz 1 "$bank/one-hertz.wav"; done
for lib in plain hostile; do
    for seed in 1 2 3; do
        /usr/bin/time -f "%M" -o "$work/time" "$build/sonoquill" --render "$work/p.wav" --duration 10:00 --tempo 10 \
            --seed "$seed" --library "$work/$lib" >/dev/null 2>"$work/err"
        fails=$(grep -c "Failed to load one-hertz" "$work/err" || true)
        echo "$lib seed $seed: peak RSS $(($(cat "$work/time") / 1024)) MiB, refused draws of the 1 Hz file: $fails"
    done
done
