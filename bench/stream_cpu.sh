#!/bin/bash
# The stream's CPU per format as a share of the program's playing CPU: the
# headless program playing (the silent clock, no sound card, as a service
# runs) without a stream is the floor; the same with --stream to a private
# Icecast 2 on 127.0.0.1 in Ogg Opus 96 kbit/s, Ogg Vorbis q4 and MP3
# 128 kbit/s. Rounds interleave the four, so every variant sees the same
# machine; each measures the process's CPU time over SECONDS after a warm-up.
#   bash bench/stream_cpu.sh [build] [SECONDS] [ROUNDS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" && pwd)"
secs=${2:-20}
rounds=${3:-3}
warm=5
# shellcheck source=icecast_env.sh
source "$here/icecast_env.sh"

results="$(mktemp)"
child=""
cleanup() {
    if [ -n "$child" ]; then kill -TERM "$child" 2>/dev/null || true; wait "$child" 2>/dev/null || true; fi
    icecast_stop
    rm -f "$results"
}
trap cleanup EXIT
icecast_start
unset SDL_AUDIODRIVER

cpu_seconds() { # user + system CPU seconds of a process
    awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat"
}

measure() { # NAME ARGS...
    local name="$1"
    shift
    "$build/sonoquill" --headless --seed 3 "$@" 2>/dev/null &
    child=$!
    sleep "$warm"
    local c0 c1 t0 t1
    t0=$(date +%s.%N)
    c0=$(cpu_seconds "$child")
    sleep "$secs"
    c1=$(cpu_seconds "$child")
    t1=$(date +%s.%N)
    kill -TERM "$child"
    wait "$child" || true
    child=""
    awk -v n="$name" -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" \
        'BEGIN { printf "%s %.3f\n", n, 100 * (c1 - c0) / (t1 - t0) }' >>"$results"
}

url="icecast://127.0.0.1:$ICE_PORT"
echo "icecast2 pid $ICE_PID port $ICE_PORT; $rounds rounds of ${secs} s; load at start $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq "$rounds"); do
    echo "round $r/$rounds ..." >&2
    measure playing
    measure opus --stream "$url/c.opus" --stream-format opus --stream-password-file "$ICE_PASSWORD_FILE"
    measure vorbis --stream "$url/c.ogg" --stream-format vorbis --stream-password-file "$ICE_PASSWORD_FILE"
    measure mp3 --stream "$url/c.mp3" --stream-format mp3 --stream-password-file "$ICE_PASSWORD_FILE"
done
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"

awk -v rounds="$rounds" '
function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t } }
function show(label, a, n, unit,   i, b) { for (i = 1; i <= n; i++) b[i] = a[i]; sort(b, n);
    printf "%-52s %7.2f - %7.2f - %7.2f%s\n", label, b[1], (n % 2 ? b[(n+1)/2] : (b[n/2] + b[n/2+1]) / 2), b[n], unit }
{ k = ++count[$1]; cpu[$1, k] = $2 }
END {
    print "CPU, % of one core, min - median - max over the rounds:"
    for (i = 1; i <= rounds; i++) p[i] = cpu["playing", i]
    show("headless playing, no stream (floor)", p, rounds, " %")
    split("opus vorbis mp3", f, " ")
    for (j = 1; j <= 3; j++) {
        for (i = 1; i <= rounds; i++) { s[i] = cpu[f[j], i]; x[i] = s[i] - p[i]; sh[i] = 100 * x[i] / p[i] }
        show("headless playing + stream " f[j], s, rounds, " %")
        show("  extra for the stream " f[j], x, rounds, " % of a core")
        show("  SHARE extra / playing " f[j], sh, rounds, " %")
    }
}' "$results"
