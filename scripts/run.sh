#!/usr/bin/env bash
# Set-up, build, then start velora in the demo folder, so the open dialog
# (which starts in the working directory) shows the demo track at once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
mkdir -p demo
if [ ! -s demo/demo-beat.mp3 ] && [ -x build/make_demo_track ]; then
    build/make_demo_track demo/demo-beat.wav && ffmpeg -y -loglevel error -i demo/demo-beat.wav -b:a 192k demo/demo-beat.mp3 && rm -f demo/demo-beat.wav
fi
cd demo
exec ../build/velora "$@"
