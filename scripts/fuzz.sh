#!/usr/bin/env bash
# Fuzzes every harness of tests/fuzz (the engine's, the playlist and folder
# reader's, the stored settings reader's): builds them with clang, ASan and
# UBSan into [build-dir] (default build-fuzz), makes seeds, and runs them all
# side by side for [minutes] (default 1), at most 5 s per input and 1 GB of
# memory each. The corpus grows in build-dir/corpus/ from one run
# to the next; a crash, timeout, leak or out-of-memory input lands in
# build-dir/findings/ and fails the run.
# Usage: scripts/fuzz.sh [minutes] [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-1}"
build="${2:-build-fuzz}"
[[ "$minutes" =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "usage: scripts/fuzz.sh [minutes] [build-dir]" >&2; exit 2; }
seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')

bash scripts/setup.sh --packages
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DVELORA_FUZZ=ON -DVELORA_SANITIZE=ON \
    -DVELORA_BUILD_TESTS=OFF -DVELORA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
out="$(cd "$build" && pwd)"
# The harnesses are those tests/fuzz/CMakeLists.txt lists, whatever their number.
mapfile -t harnesses <"$out/fuzz_targets.txt"
[ ${#harnesses[@]} -gt 0 ] || { echo "FAILED: no fuzz harnesses listed in $out/fuzz_targets.txt" >&2; exit 1; }
cmake --build "$build" --target "${harnesses[@]}"

bash scripts/fuzz_seeds.sh "$out/seeds" >/dev/null
export SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Each harness is its own process with its own corpus and input file, so
# they run side by side.
run_harness() {
    local name="$1"
    local corpus="$out/corpus/$name" findings="$out/findings/$name" log="$out/fuzz_$name.log"
    mkdir -p "$corpus" "$findings" "$out/seeds/$name"
    "$out/tests/fuzz/fuzz_$name" "$corpus" "$out/seeds/$name" -max_total_time="$seconds" -timeout=5 \
        -rss_limit_mb=1024 -max_len=65536 -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1
}
declare -A pids
for harness in "${harnesses[@]}"; do
    name="${harness#fuzz_}"
    echo "fuzz_$name: ${seconds} s"
    run_harness "$name" &
    pids[$name]=$!
done
status=0
for harness in "${harnesses[@]}"; do
    name="${harness#fuzz_}"
    log="$out/fuzz_$name.log"
    if ! wait "${pids[$name]}"; then
        status=1
        grep -E "ERROR|SUMMARY|timeout|out-of-memory|runtime error" "$log" | head -20 >&2 || true
        echo "FAILED: fuzz_$name found a problem; the input is in $out/findings/$name (log $log)" >&2
    fi
    echo "fuzz_$name:"
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$log" | sed "s/^/  /" || true
done
exit $status
