#!/usr/bin/env bash
# Set-up, build velora alone (tests and benchmarks are built by test.sh),
# then start it in the demo folder, so the open dialog (which first starts in
# the working directory) shows the demo track. The demo track is made once;
# later runs only rebuild what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --target velora build
[ -s demo/demo-beat.mp3 ] || bash scripts/make_demo.sh demo/demo-beat.mp3 >/dev/null
cd demo
exec ../build/velora "$@"
