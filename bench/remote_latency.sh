#!/usr/bin/env bash
# Runs bench/remote_latency with a JACK server of its own (dummy driver), so
# that MIDI is measured too, and a private PulseAudio with a null sink
# (bench/pulse_env.sh), so the underruns during the flood are counted on a
# real sound server's stream; both servers are stopped by their PIDs.
#   bench/remote_latency.sh [BUILD_DIR] [MESSAGES] [pulse|dummy]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
messages="${2:-300}"
audio="${3:-pulse}"
# shellcheck source=pulse_env.sh
source "$here/pulse_env.sh"
export JACK_DEFAULT_SERVER="sonoquill-bench-$$" JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
jack=$!
trap 'kill "$jack" 2>/dev/null; wait "$jack" 2>/dev/null || true; pulse_stop' EXIT
if [ "$audio" = pulse ]; then
    pulse_start
else
    export SDL_AUDIODRIVER=dummy
fi
sleep 1
"$build/bench/remote_latency" "$messages" 2> >(grep -v -e "^ALSA lib" -e "MidiInAlsa" -e "^$" >&2)
