#!/usr/bin/env bash
# CPU of the program against its floors, in one run, on a virtual display
# (Xvfb) and a private PulseAudio with a null sink:
#   - playing: the program at tempo 10, pressed Start (--autostart)
#     vs floor_sdl (a bare SDL2 loop of one stereo sample, same device request)
#      + floor_qt  (a bare Qt window moving a 14x14 picture 1 px every 5 ms over the same backdrop)
#     and against the same sum with floor_qt on the program's X11 paint setting
#     (QT_XCB_NO_MITSHM=1, which the program sets for itself)
#   - stopped: the program open and stopped; the sound server's CPU vs the server with no client
#   - the program with --unpaced (painting after every move), for contrast
# Rounds are interleaved so every variant sees the same machine.
#   bash bench/cpu_compare.sh [build-dir] [seconds-per-measurement] [rounds] [other-program]
# other-program: another build of the program (an earlier commit, say), measured
# playing in the same rounds. PLAYING_ONLY=1 leaves out the stopped and unpaced runs.

set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" && pwd)"
secs="${2:-20}"
rounds="${3:-3}"
other="${4:-}"
playing_only="${PLAYING_ONLY:-0}"
warm=3
# shellcheck source=pulse_env.sh
source "$here/pulse_env.sh"

work="$(mktemp -d)"
xpid=""
child=""
# SDL's audio start-up turns SIGTERM into a quit event the program does not
# read, so a process that has not gone after TERM is killed.
stop_pid() {
    kill -TERM "$1" 2>/dev/null || return 0
    for _ in $(seq 20); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    if [ -n "$child" ]; then stop_pid "$child"; fi
    pulse_stop
    [ -n "$xpid" ] && kill -TERM "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
export DISPLAY="$display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export QT_QPA_PLATFORM=xcb
pulse_start

sample="$build/Sounds/BankAtmo/$(ls "$build/Sounds/BankAtmo" | head -1)"
results="$work/results"
: >"$results"

thread_seconds() { # CPU seconds of one thread
    awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/task/$2/stat" 2>/dev/null || echo 0
}

# measure NAME [--ui] -- COMMAND...: starts COMMAND, waits, records CPU % of
# the process (and its UI thread) and of the sound server over $secs seconds.
measure() {
    local name="$1" extra_wait="$2"
    shift 2
    "$@" >/dev/null 2>"$work/$name.err" &
    child=$!
    sleep "$((warm + extra_wait))"
    local p0 u0 s0 p1 u1 s1 t0 t1
    t0=$(date +%s.%N)
    p0=$(cpu_seconds "$child"); u0=$(thread_seconds "$child" "$child"); s0=$(cpu_seconds "$PULSE_PID")
    sleep "$secs"
    p1=$(cpu_seconds "$child"); u1=$(thread_seconds "$child" "$child"); s1=$(cpu_seconds "$PULSE_PID")
    t1=$(date +%s.%N)
    stop_pid "$child"
    child=""
    awk -v n="$name" -v p0="$p0" -v p1="$p1" -v u0="$u0" -v u1="$u1" -v s0="$s0" -v s1="$s1" -v t0="$t0" -v t1="$t1" \
        'BEGIN { d = t1 - t0; printf "%s %.3f %.3f %.3f\n", n, 100*(p1-p0)/d, 100*(u1-u0)/d, 100*(s1-s0)/d }' >>"$results"
}

for r in $(seq "$rounds"); do
    echo "round $r/$rounds ..." >&2
    measure ours 0 "$build/sonoquill" --autostart --tempo 10
    measure floor_sdl 0 "$build/bench/floor_sdl" "$sample" $((secs + warm + 2))
    measure floor_qt 0 "$build/bench/floor_qt" "$build/resources" $((secs + warm + 2))
    # The floor with the program's X11 paint setting (pixels over the connection, not shared memory).
    measure floor_qt_noshm 0 env QT_XCB_NO_MITSHM=1 "$build/bench/floor_qt" "$build/resources" $((secs + warm + 2))
    if [ -n "$other" ]; then measure other 0 "$other" --autostart --tempo 10; fi
    if [ "$playing_only" != 1 ]; then
        measure ours_stopped 2 "$build/sonoquill"
        measure server_alone 0 sleep $((secs + warm + 2))
        measure ours_unpaced 0 "$build/sonoquill" --autostart --tempo 10 --unpaced
    fi
done

# Per round: name cpu ui server. Summaries as min-median-max over the rounds.
awk -v rounds="$rounds" -v other="$other" -v playing_only="$playing_only" '
function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t } }
function med(a, n) { return n % 2 ? a[(n+1)/2] : (a[n/2] + a[n/2+1]) / 2 }
function show(label, a, n, unit,   i, b) { for (i = 1; i <= n; i++) b[i] = a[i]; sort(b, n);
    printf "%-44s %6.2f%s  (min %.2f, max %.2f, n=%d)\n", label, med(b, n), unit, b[1], b[n], n }
{ k = ++count[$1]; cpu[$1, k] = $2; ui[$1, k] = $3; srv[$1, k] = $4 }
END {
    for (i = 1; i <= rounds; i++) {
        o[i] = cpu["ours", i]; fs[i] = cpu["floor_sdl", i]; fq[i] = cpu["floor_qt", i]; sum[i] = fs[i] + fq[i]
        ratio[i] = o[i] / sum[i]; uo[i] = ui["ours", i]; uq[i] = ui["floor_qt", i]; uratio[i] = uo[i] / uq[i]
        ss[i] = srv["ours_stopped", i]; sa[i] = srv["server_alone", i]; sp[i] = srv["ours", i]; sf[i] = srv["floor_sdl", i]
        os[i] = cpu["ours_stopped", i]; un[i] = cpu["ours_unpaced", i]; uu[i] = ui["ours_unpaced", i]
        fn[i] = cpu["floor_qt_noshm", i]; sumn[i] = fs[i] + fn[i]; ration[i] = o[i] / sumn[i]
        ot[i] = cpu["other", i]; ou[i] = ui["other", i]; oratio[i] = ot[i] / sum[i]; oo[i] = o[i] / ot[i]
    }
    print "CPU, % of one core (median of the rounds; min and max beside it):"
    show("program playing (tempo 10)", o, rounds, " %")
    show("floor: bare SDL2 loop", fs, rounds, " %")
    show("floor: bare Qt mover", fq, rounds, " %")
    show("floors summed", sum, rounds, " %")
    show("RATIO playing / floors summed", ratio, rounds, "")
    show("floor: bare Qt mover, no shared memory", fn, rounds, " %")
    show("RATIO playing / floors with that Qt mover", ration, rounds, "")
    show("program UI thread", uo, rounds, " %")
    show("floor: Qt mover UI thread", uq, rounds, " %")
    show("RATIO UI thread / Qt mover", uratio, rounds, "")
    if (other != "") {
        print "the other program (" other "):"
        show("other program playing (tempo 10)", ot, rounds, " %")
        show("  its UI thread", ou, rounds, " %")
        show("RATIO other playing / floors summed", oratio, rounds, "")
        show("RATIO program / other program", oo, rounds, "")
    }
    if (playing_only == 1) exit
    show("program playing, painting every move", un, rounds, " %")
    show("  its UI thread", uu, rounds, " %")
    show("program stopped", os, rounds, " %")
    show("sound server, program stopped", ss, rounds, " %")
    show("sound server, no client (floor)", sa, rounds, " %")
    show("sound server, program playing", sp, rounds, " %")
    show("sound server, SDL floor playing", sf, rounds, " %")
}' "$results"
