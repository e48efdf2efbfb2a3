#!/bin/bash
# Memory of a headless stream over time: resident set size every INTERVAL
# seconds for MINUTES minutes. Needs an Icecast server to send to:
#   SONOQUILL_STREAM_PASSWORD=... bash bench/stream_memory.sh build icecast://127.0.0.1:8000/m.ogg [MINUTES] [INTERVAL]
set -euo pipefail
build=${1:?build folder}
url=${2:?icecast URL}
minutes=${3:-60}
interval=${4:-20}
unset SDL_AUDIODRIVER # the silent clock on a machine without a sound card, as a service runs
"$build/sonoquill" --headless --seed 3 --stream "$url" 2>stream_memory.log &
pid=$!
trap 'kill -TERM $pid 2>/dev/null || true' EXIT
end=$((SECONDS + minutes * 60))
while [ $SECONDS -lt $end ] && kill -0 $pid 2>/dev/null; do
    echo "$SECONDS s: $(awk '/VmRSS/ {print $2}' /proc/$pid/status) kB"
    sleep "$interval"
done
kill -TERM $pid
wait $pid && echo "exit 0"
