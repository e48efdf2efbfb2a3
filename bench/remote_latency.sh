#!/usr/bin/env bash
# Runs bench/remote_latency with a JACK server of its own (dummy driver), so
# that MIDI is measured too; the server is stopped by its PID afterwards.
#   bench/remote_latency.sh [BUILD_DIR] [MESSAGES]
set -euo pipefail
build="${1:-build}"
messages="${2:-300}"
export JACK_DEFAULT_SERVER="sonoquill-bench-$$" JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
jack=$!
trap 'kill "$jack" 2>/dev/null; wait "$jack" 2>/dev/null || true' EXIT
sleep 1
"$build/bench/remote_latency" "$messages" 2> >(grep -v -e "^ALSA lib" -e "MidiInAlsa" -e "^$" >&2)
