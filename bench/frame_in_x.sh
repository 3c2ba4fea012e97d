#!/usr/bin/env bash
# The frame benchmark on a real X server (Xvfb): the shown frames then include
# handing the picture to the server, and the delivery line is printed.
#
# Usage: VELORA_BINARY_DIR=<build> bench/frame_in_x.sh [frames per round]
source "$(dirname "$0")/../tests/e2e/lib.sh"
start_xvfb
QT_QPA_PLATFORM=xcb "$BIN/bench/bench_frame" "$@" || fail "bench_frame failed"
