#!/usr/bin/env bash
# velora started with two songs plays them one after the other: the title
# shows the place, moves from (1/2) to (2/2) at the join, the device hears
# both songs without a gap, and after the last one the status rests green
# (finished) with the title on (2/2). The second song is at 48 kHz, the
# first at 44.1 kHz.
source "$(dirname "$0")/lib.sh"

one="$WORK/one.ogg"
two="$WORK/two.ogg"
make_song "$one" "sine=frequency=330:duration=3" One Gen
make_song "$two" "sine=frequency=440:duration=3:sample_rate=48000" Two Gen

start_xvfb
heard="$WORK/heard.raw"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$heard" start_app "$BIN/velora" --new-instance "$one" "$two"
window=$(wait_window "One — Gen \(1/2\) — Velora")
wait_window "Two — Gen \(2/2\) — Velora" >/dev/null

find_scene "$window" queue-01-start

# The second song's 3 s, played about 4 % fast, are over by now.
sleep 4
first=$(status_bar queue-02-finished)
sleep 0.5
second=$(status_bar queue-03-finished)
[ "$(green_pixels "$second")" -gt 20 ] || fail "the status is not green after the last song"
[ "$(differing_pixels "$first" "$second")" = 0 ] || fail "the status still changes after the last song"
find_windows "Two — Gen \(2/2\) — Velora" >/dev/null || fail "the title left the last song"

# Float stereo at 48 kHz: the device heard both songs, 6 s of sound, and no
# silence between them longer than a sine's own zero crossing.
read -r sound_seconds longest_gap < <(python3 - "$heard" <<'PY'
import array, sys
data = array.array("f", open(sys.argv[1], "rb").read())
loud = [max(abs(data[i]), abs(data[i + 1])) > 1e-4 for i in range(0, len(data) - 1, 2)]
first, last = loud.index(True), len(loud) - 1 - loud[::-1].index(True)
gap = run = 0
for f in loud[first:last]:
    run = 0 if f else run + 1
    gap = max(gap, run)
print(round(sum(loud) / 48000, 2), gap)
PY
)
awk -v s="$sound_seconds" 'BEGIN { exit !(s > 5.8 && s < 6.2) }' || fail "the device heard $sound_seconds s of sound, not 6"
[ "$longest_gap" -le 2 ] || fail "a gap of $longest_gap frames between the songs"

kill -INT "$APP_PID"
wait_exit
[ "$EXIT_CODE" = 0 ] || fail "SIGINT: exit code $EXIT_CODE"
check_no_sanitizer_report
echo "two songs: title (1/2) then (2/2), $sound_seconds s heard, longest silence $longest_gap frames, finished: ok"
