#!/usr/bin/env bash
# The MPRIS burst benchmark (bench_mpris_burst) on a real X server (Xvfb) and
# a private session bus.
#
# Usage: VELORA_BINARY_DIR=<build> bench/mpris_burst.sh [rounds]
source "$(dirname "$0")/../tests/e2e/lib.sh"
for n in 1 2; do
    ffmpeg -loglevel error -f lavfi -i "sine=frequency=$((100 * n)):duration=60" "$WORK/song$n.wav" ||
        fail "the songs could not be made"
done
start_xvfb
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
dbus-run-session -- "$BIN/bench/bench_mpris_burst" "$BIN/velora" "$WORK/song1.wav" "$WORK/song2.wav" "$@"
