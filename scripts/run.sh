#!/usr/bin/env bash
# Set-up, build, then start velora in the demo folder, so the open dialog
# (which starts in the working directory) shows the demo track at once.
# The demo track is made once; later runs only rebuild what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
[ -s demo/demo-beat.mp3 ] || bash scripts/make_demo.sh demo/demo-beat.mp3 >/dev/null
cd demo
exec ../build/velora "$@"
