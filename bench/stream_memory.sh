#!/bin/bash
# Memory of a headless stream over time: the program's resident set size
# every INTERVAL seconds for MINUTES minutes, sent to an Icecast server this
# script starts itself (own configuration in a temporary folder, 127.0.0.1, a
# free port, stopped by PID):
#   bash bench/stream_memory.sh [build] [MINUTES] [INTERVAL] [FORMAT]
# FORMAT: opus (default), vorbis or mp3. At the end: RSS at start (the first
# sample after one minute, once the first samples are decoded), every ten
# minutes and at the end, the least-squares slope over the run after that first
# minute and over its second half, and a check that a listener still receives
# the stream.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
minutes=${2:-60}
interval=${3:-20}
format=${4:-opus}
case "$format" in
opus | vorbis) mount=/m.ogg ;;
mp3) mount=/m.mp3 ;;
*) echo "format must be opus, vorbis or mp3" >&2 && exit 2 ;;
esac

here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=icecast_env.sh
source "$here/icecast_env.sh"
work="$(mktemp -d)"
pid=""
cleanup() {
    if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    icecast_stop
    rm -rf "$work"
}
trap cleanup EXIT
icecast_start
port=$ICE_PORT
ice=$ICE_PID

unset SDL_AUDIODRIVER # the silent clock on a machine without a sound card, as a service runs
"$build/sonoquill" --headless --seed 3 --stream "icecast://127.0.0.1:$port$mount" --stream-format "$format" \
    --stream-password-file "$ICE_PASSWORD_FILE" 2>"$work/program.log" &
pid=$!
echo "icecast2 pid $ice on port $port, program pid $pid, format $format, $minutes min, load $(cut -d' ' -f1-3 /proc/loadavg)"

samples="$work/samples"
: >"$samples"
start=$SECONDS
end=$((start + minutes * 60))
while [ $SECONDS -lt $end ] && kill -0 "$pid" 2>/dev/null; do
    t=$((SECONDS - start))
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    echo "$t $rss" >>"$samples"
    echo "$t s: $rss kB (load $(cut -d' ' -f1 /proc/loadavg))"
    sleep "$interval"
done
kill -0 "$pid" 2>/dev/null || { echo "the program ended early:"; cat "$work/program.log"; exit 1; }
t=$((SECONDS - start))
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
echo "$t $rss" >>"$samples"
echo "$t s: $rss kB (end)"

# Still on the air: a listener gets bytes for 3 s.
got=$(curl -s --max-time 3 "http://127.0.0.1:$port$mount" | wc -c || true)
echo "listener at the end: $got bytes in 3 s"

kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=""
echo "program exit $rc; its log lines: $(wc -l <"$work/program.log"), on-air lines: $(grep -c 'on the air' "$work/program.log" || true)"

awk '
{ t[NR] = $1; r[NR] = $2 }
END {
    n = NR; first = 1
    while (first < n && t[first] < 60) first++
    printf "RSS at start (%d s): %d kB\n", t[first], r[first]
    for (m = 10; ; m += 10) {
        best = 0
        for (i = first; i <= n; i++) if (t[i] >= m * 60 && best == 0) best = i
        if (best == 0) break
        printf "RSS at %d min (%d s): %d kB\n", m, t[best], r[best]
    }
    printf "RSS at end (%d s): %d kB\n", t[n], r[n]
    sx = sy = sxx = sxy = 0; k = 0; max = 0
    for (i = first; i <= n; i++) { x = t[i] / 60; y = r[i]; sx += x; sy += y; sxx += x * x; sxy += x * y; k++; if (y > max) max = y }
    slope = (k > 1) ? (k * sxy - sx * sy) / (k * sxx - sx * sx) : 0
    printf "max %d kB; least-squares slope after the first minute: %.1f kB/min (%d samples); end/start %.3f\n",
        max, slope, k, r[n] / r[first]
    half = t[n] / 2; sx = sy = sxx = sxy = 0; k = 0
    for (i = first; i <= n; i++) if (t[i] >= half) { x = t[i] / 60; y = r[i]; sx += x; sy += y; sxx += x * x; sxy += x * y; k++ }
    if (k > 1) printf "least-squares slope over the second half: %.1f kB/min (%d samples)\n", (k * sxy - sx * sy) / (k * sxx - sx * sx), k
}' "$samples"
[ "$rc" = 0 ] && [ "$got" -gt 0 ]
