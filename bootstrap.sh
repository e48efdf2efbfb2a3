#!/usr/bin/env bash
# Sets up, builds and runs Sonoquill on Debian 12 (as root, or with sudo).
#   bash bootstrap.sh run    install what is missing, build, start the program with the example library
#   bash bootstrap.sh test   install what is missing, build, run the whole test suite
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake pkg-config ccache
          qt6-base-dev libgl-dev libsdl2-dev libsndfile1-dev libsoxr-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          pulseaudio pulseaudio-utils xvfb xauth fonts-dejavu-core fonts-dejavu-extra
          pipewire pipewire-bin wireplumber pipewire-pulse dbus-daemon playerctl
          desktop-file-utils appstream dpkg-dev file clang-format git
          at-spi2-core python3-pyatspi libpulse-dev strace time
          # outside control (OSC, MIDI), loudness, languages, streaming, packaging
          liblo-dev liblo-tools librtmidi-dev jackd2
          libebur128-dev libflac-dev libogg-dev libvorbis-dev ffmpeg flac vorbis-tools opus-tools
          qt6-l10n-tools qt6-tools-dev qt6-translations-l10n
          libshout3-dev icecast2 openssl libsecret-1-dev gnome-keyring libmp3lame-dev mpg123
          lintian help2man)

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local SUDO=""
        [ "$(id -u)" -eq 0 ] || SUDO=sudo
        $SUDO apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# `build` alone builds everything (the program, the tests, the benchmarks);
# `build sonoquill` only the program, its pictures and the example library.
build() {
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Paths relative to the checkout in ccache's keys: a fresh clone in
    # another folder (CI's) reuses what an earlier build compiled.
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
    # CI (CI=true) turns every warning into an error; elsewhere they stay warnings.
    local werror=OFF
    [ "${CI:-}" = "true" ] && werror=ON
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONOQUILL_WERROR="$werror" "${launcher[@]}" >/dev/null
    local targets=()
    for t in "$@"; do targets+=(--target "$t"); done
    cmake --build build -j"$(nproc)" "${targets[@]}"
}

case "${1:-}" in
run)
    install_missing
    build sonoquill sonoquill_data
    shift
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        # No screen to open the window on: play the composer offline instead
        # and write a one-minute piece.
        out="$PWD/sonoquill-piece.wav"
        echo "No display found: rendering a one-minute piece to $out"
        exec ./build/sonoquill --render "$out" --duration 01:00 "$@"
    fi
    exec ./build/sonoquill "$@"
    ;;
test)
    install_missing
    build
    export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
    ctest --test-dir build --output-on-failure -j2 --timeout 600
    ;;
*)
    echo "usage: bash bootstrap.sh run|test" >&2
    exit 2
    ;;
esac
