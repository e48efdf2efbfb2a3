#!/bin/sh
# Regenerates the example sample library in library/Sounds.
#
#   tools/make_library.sh [path/to/gen_library]
#
# espeak-ng records every word and phrase that gen_library lists into a
# temporary folder; gen_library then synthesises the music banks and
# finishes the recordings (resampling, trimming, room, levels).
# Run from anywhere; the library is written inside this repository.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
gen=${1:-}
if [ -z "$gen" ]; then
    for candidate in "$repo/build/gen_library" "$repo/../build-gen/gen_library"; do
        if [ -x "$candidate" ]; then gen=$candidate; break; fi
    done
fi
if [ -z "$gen" ] || [ ! -x "$gen" ]; then
    echo "usage: $0 path/to/gen_library   (build it with: cmake --build <dir> --target gen_library)" >&2
    exit 2
fi
command -v espeak-ng >/dev/null || { echo "espeak-ng is needed: apt-get install espeak-ng" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$gen" --speech-list | while IFS='|' read -r id voice speed pitch text; do
    espeak-ng -v "$voice" -s "$speed" -p "$pitch" -w "$tmp/$id.wav" "$text"
done

cd "$repo"
"$gen" --speech-dir "$tmp" --out library/Sounds
du -sh library/Sounds
