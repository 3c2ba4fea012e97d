#!/usr/bin/env bash
# Set-up, build velora alone (tests and benchmarks are built by test.sh),
# then start it. Without arguments it starts in the demo folder, so the open
# dialog (which first starts in the working directory) shows the demo track;
# with arguments it starts where it was called, so that relative paths among
# them name what the caller meant. The demo track is made once; later runs
# only rebuild what changed.
set -euo pipefail
caller="$PWD"
cd "$(dirname "$0")/.."
root="$PWD"
bash scripts/setup.sh --target velora build
[ -s demo/demo-beat.mp3 ] || bash scripts/make_demo.sh demo/demo-beat.mp3 >/dev/null
if [ $# -eq 0 ]; then
    cd demo
else
    cd "$caller"
fi
exec "$root/build/velora" "$@"
