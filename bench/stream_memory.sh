#!/bin/bash
# Memory of a headless stream over time: the program's resident set size
# every INTERVAL seconds for MINUTES minutes, sent to an Icecast server this
# script starts itself (own configuration in a temporary folder, 127.0.0.1, a
# free port, stopped by PID):
#   bash bench/stream_memory.sh [build] [MINUTES] [INTERVAL] [FORMAT]
# FORMAT: opus (default), vorbis or mp3. At the end: RSS at start (the first
# sample after one minute, once the first samples are decoded), every ten
# minutes and at the end, the least-squares slope over the run after that first
# minute, and a check that a listener still receives the stream.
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

work="$(mktemp -d)"
ice=""
pid=""
cleanup() {
    if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    if [ -n "$ice" ]; then kill -TERM "$ice" 2>/dev/null || true; wait "$ice" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# A free port on 127.0.0.1 (the kernel picks one; nothing holds it afterwards).
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
umask 077
printf '%s\n' "$password" >"$work/password"
# icecast2 started by root changes to nobody: it must read its configuration
# and write its logs.
chmod 0755 "$work"
mkdir -m 0777 "$work/log"
cat >"$work/icecast.xml" <<EOF
<icecast>
  <location>bench</location><admin>bench@localhost</admin>
  <limits><clients>10</clients><sources>2</sources><queue-size>524288</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout>
    <source-timeout>10</source-timeout><burst-size>65535</burst-size></limits>
  <authentication><source-password>$password</source-password>
    <admin-user>admin</admin-user><admin-password>$password-admin</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths><basedir>/usr/share/icecast2</basedir><logdir>$work/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group></changeowner></security>
</icecast>
EOF
chmod 0644 "$work/icecast.xml"
icecast2 -c "$work/icecast.xml" >/dev/null 2>&1 &
ice=$!
for _ in $(seq 100); do
    curl -s --max-time 1 "http://127.0.0.1:$port/status-json.xsl" | grep -q icestats && break
    sleep 0.1
done

unset SDL_AUDIODRIVER # the silent clock on a machine without a sound card, as a service runs
"$build/sonoquill" --headless --seed 3 --stream "icecast://127.0.0.1:$port$mount" --stream-format "$format" \
    --stream-password-file "$work/password" 2>"$work/program.log" &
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
}' "$samples"
[ "$rc" = 0 ] && [ "$got" -gt 0 ]
