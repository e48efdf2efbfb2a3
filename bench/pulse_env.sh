# Sourced by the bench scripts: a private headless PulseAudio with a null
# sink, started and stopped by PID (never by name).
#   pulse_start   -> sets XDG_RUNTIME_DIR, PULSE_SERVER, SDL_AUDIODRIVER, PULSE_PID
#   pulse_stop
pulse_start() {
    PULSE_RUNTIME="$(mktemp -d)"
    chmod 700 "$PULSE_RUNTIME"
    export XDG_RUNTIME_DIR="$PULSE_RUNTIME"
    export PULSE_SERVER="unix:$PULSE_RUNTIME/pulse/native"
    export SDL_AUDIODRIVER=pulseaudio
    pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit=yes --use-pid-file=yes -n \
        --load="module-native-protocol-unix auth-anonymous=1" >/dev/null 2>&1
    for _ in $(seq 50); do [ -s "$PULSE_RUNTIME/pulse/pid" ] && pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    PULSE_PID="$(cat "$PULSE_RUNTIME/pulse/pid")"
    pactl load-module module-null-sink sink_name=BenchSink norewinds=1 >/dev/null
    pactl set-default-sink BenchSink
    pactl set-default-source BenchSink.monitor
}

pulse_stop() {
    [ -n "${PULSE_PID:-}" ] || return 0
    kill -TERM "$PULSE_PID" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$PULSE_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$PULSE_PID" 2>/dev/null || true
    rm -rf "$PULSE_RUNTIME"
    PULSE_PID=""
}

# CPU seconds (user+system) a process has used so far, from /proc.
cpu_seconds() {
    awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat" 2>/dev/null || echo 0
}
