#!/usr/bin/env bash
# Installs what Velora needs on Debian 12 and builds it as the calling user.
# Packages are installed as root: directly when run as root, else through
# sudo; without sudo it names the command to run as root and stops.
# Usage: scripts/setup.sh [--target NAME]... [build-dir] [extra cmake arguments...]
# With --target, only the named targets are built; without it, everything.
#        scripts/setup.sh --packages   (only the packages)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libgl-dev
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libswscale-dev
    libsdl2-dev libfftw3-dev libx11-dev libpulse-dev
    xvfb xdotool x11-utils xauth openbox ffmpeg imagemagick fonts-liberation2
    librsvg2-bin dbus dbus-bin desktop-file-utils appstream man-db lintian dpkg-dev file
    libglib2.0-bin iproute2
    clang libclang-rt-14-dev clang-format
    pulseaudio pulseaudio-utils
    weston qt6-wayland
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root=()
    if [ "$(id -u)" != 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "Missing packages, and no sudo to install them. As root, run:" >&2
            echo "    apt-get update && apt-get install -y ${missing[*]}" >&2
            exit 1
        fi
        as_root=(sudo)
    fi
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

[ "${1:-}" = "--packages" ] && exit 0

targets=()
while [ "${1:-}" = "--target" ]; do
    targets+=(--target "$2")
    shift 2
done
build="${1:-build}"
shift || true
cmake -S . -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" "${targets[@]}"
