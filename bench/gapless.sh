#!/usr/bin/env bash
# Gapless joins beside mpv and ffmpeg: installs what the benchmark needs (a
# real recording from the chromium-bsu-data package, and mpv; as root), then
# runs it. Usage: bench/gapless.sh [build-dir] [recording]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
missing=()
for p in chromium-bsu-data mpv ffmpeg; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
cmake --build "$build" --target bench_engine_gapless >/dev/null
exec "$build/bench/bench_engine_gapless" "${@:2}"
