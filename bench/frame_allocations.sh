#!/usr/bin/env bash
# Allocation calls a frame of velora20 playing a song, counted by heaptrack.
# Two runs differ only in how long the song plays before the window closes:
# start-up and shutdown cancel out in the difference of their counts, which,
# over the difference of their frames (velora20 asks for one every 20 ms),
# gives the playing frame's share. The engine's threads count too: their
# decoding is part of playing. Each length runs several times; the counts are
# medians, with the lowest and highest.
#
# Usage: VELORA_BINARY_DIR=<build> bench/frame_allocations.sh [runs, default 3] [short s, default 3] [long s, default 11]
# Needs heaptrack, Xvfb, xdotool and ffmpeg. Fails at 50 allocations a frame or more.
source "$(dirname "$0")/../tests/e2e/lib.sh"
fail() { echo "FAILED: $*" >&2; exit 1; }

runs="${1:-3}"
short="${2:-3}"
long="${3:-11}"
limit=50
[[ "$runs" =~ ^[1-9][0-9]*$ && "$short" =~ ^[0-9]+$ && "$long" =~ ^[0-9]+$ ]] || fail "usage: frame_allocations.sh [runs] [short s] [long s]"
((long > short && long <= 80)) || fail "the long run must be longer than the short one, and within the song (90 s)"
command -v heaptrack >/dev/null && command -v heaptrack_print >/dev/null || fail "heaptrack is not installed"
song=$(make_long_song)

start_xvfb 1280x800
cd "$WORK"

# Allocation calls of one run playing the song for $1 seconds.
count_allocations() {
    local data="$WORK/heaptrack-$1-$RANDOM" window
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$data.raw" start_app heaptrack -o "$data" "$BIN/velora20" "$song"
    # heaptrack slows the start: up to a minute.
    window=$(wait_window ".*Velora" 600)
    sleep "$1"
    close_window "$window"
    # heaptrack reads its record back once the program has ended.
    for _ in $(seq 600); do
        kill -0 "$APP_PID" 2>/dev/null || break
        sleep 0.1
    done
    wait_exit
    [ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "velora20 under heaptrack exited with $EXIT_CODE"; }
    rm -f "$data.raw"
    heaptrack_print "$data".* 2>/dev/null | sed -n 's/^calls to allocation functions: \([0-9]*\).*/\1/p'
}

# "median lowest highest" of the numbers on stdin.
median_range() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }'; }

for ((i = 0; i < runs; ++i)); do count_allocations "$short"; done >"$WORK/short"
for ((i = 0; i < runs; ++i)); do count_allocations "$long"; done >"$WORK/long"
[ "$(grep -c '^[0-9]' "$WORK/short")" = "$runs" ] && [ "$(grep -c '^[0-9]' "$WORK/long")" = "$runs" ] \
    || fail "heaptrack_print gave no count"
read -r s_med s_low s_high < <(median_range <"$WORK/short")
read -r l_med l_low l_high < <(median_range <"$WORK/long")
awk -v sm="$s_med" -v sl="$s_low" -v sh="$s_high" -v lm="$l_med" -v ll="$l_low" -v lh="$l_high" \
    -v s="$short" -v l="$long" -v limit="$limit" '
    BEGIN {
        frames = (l - s) * 50
        printf "allocation calls, median [lowest-highest] of the runs:\n"
        printf "  %3d s playing  %10d [%d-%d]\n", s, sm, sl, sh
        printf "  %3d s playing  %10d [%d-%d]\n", l, lm, ll, lh
        a = (lm - sm) / frames
        low = (ll - sh) / frames
        high = (lh - sl) / frames
        printf "a playing frame: %.1f allocation calls [%.1f-%.1f] (limit %d)\n", a, low, high, limit
        exit !(a < limit)
    }' || fail "a playing frame allocates $limit times or more"
