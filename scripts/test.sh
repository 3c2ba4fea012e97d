#!/usr/bin/env bash
# Set-up, build and every test. Usage: scripts/test.sh [--sanitize] [ctest options]
# e.g. `scripts/test.sh --sanitize -LE e2e` leaves out the end-to-end scripts.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=false
if [ "${1:-}" = "--sanitize" ]; then
    sanitize=true
    shift
fi
if $sanitize; then
    bash scripts/setup.sh build-asan -DVELORA_SANITIZE=ON -DVELORA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    cd build-asan
else
    bash scripts/setup.sh build
    cd build
fi
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
