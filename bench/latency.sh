#!/usr/bin/env bash
# Trigger-to-sink latency against a private PulseAudio null sink: median and
# 99th percentile for 256- and 512-frame device buffers (streaming), and for
# the first click after the idle stream was closed (reopen + fade-in).
#   bash bench/latency.sh [build-dir] [clicks]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
clicks="${2:-200}"
# shellcheck source=pulse_env.sh
source "$here/pulse_env.sh"
trap pulse_stop EXIT
pulse_start
"$build/bench/trigger_latency" 256 "$clicks"
"$build/bench/trigger_latency" 512 "$clicks"
"$build/bench/trigger_latency" 256 $((clicks / 4)) wake
