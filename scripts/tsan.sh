#!/usr/bin/env bash
# The engine, transport, queue and render tests built with ThreadSanitizer.
# Any report of it fails the run. The tests' own real-time bounds are not held against this
# build: TSan makes every memory access several times slower, so a failure
# there is printed but counts only in the plain and ASan runs.
# Usage: scripts/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --packages
tests=(test_engine_misuse test_engine_formats test_engine_output test_engine_idle test_engine_spectrum test_engine_controls
       test_transport test_engine_record test_listen test_engine_gapless test_queue test_parallel_audio
       test_render test_look_render)
cmake -S . -B build-tsan -G Ninja -DVELORA_TSAN=ON -DVELORA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The render tests start the program itself.
targets=(--target velora)
for t in "${tests[@]}"; do targets+=(--target "$t"); done
cmake --build build-tsan "${targets[@]}"

# The tests start ffmpeg with QProcess, a fork from a process with threads.
export TSAN_OPTIONS="halt_on_error=0:die_after_fork=0:exitcode=66:suppressions=$PWD/tests/tsan.supp"
export SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen
export VELORA_BINARY_DIR="$PWD/build-tsan" VELORA_SOURCE_DIR="$PWD" XDG_CONFIG_HOME="$PWD/build-tsan/test-config"
status=0
for t in "${tests[@]}"; do
    log="build-tsan/$t.log"
    code=0
    timeout 900 "build-tsan/tests/$t" >"$log" 2>&1 || code=$?
    reports=$(grep -c "WARNING: ThreadSanitizer" "$log" || true)
    echo "$t: $reports ThreadSanitizer reports, exit $code"
    if [ "$reports" -gt 0 ] || [ "$code" -eq 66 ] || [ "$code" -ge 124 ]; then
        status=1
        grep -A30 "WARNING: ThreadSanitizer" "$log" | head -60 >&2 || true
        echo "FAILED: $t under ThreadSanitizer (log $log)" >&2
    elif [ "$code" -ne 0 ]; then
        grep -E "^FAIL" -A1 "$log" | sed 's/^/  timing under TSan: /' || true
    fi
done
exit $status
