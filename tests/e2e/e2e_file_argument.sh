#!/usr/bin/env bash
# velora started with a song plays it at once: the title comes from its tags,
# the time label moves, the device hears it, and the song ends on its own with
# a green status. SIGINT and SIGTERM then end the program with exit code 0.
source "$(dirname "$0")/lib.sh"

song="$WORK/a song.ogg"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=220:duration=15" -c:a libvorbis \
    -metadata title=Tone -metadata artist=Generator "$song" || fail "the song could not be made"

start_xvfb
heard="$WORK/heard.raw"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$heard" start_app "$BIN/velora" "$song"
window=$(wait_window "Tone — Generator — Velora")

find_scene "$window" file-01-start
nonzero_bytes() { tr -d '\0' <"$heard" | wc -c; }
heard_something() { [ "$(nonzero_bytes)" -gt 10000 ]; }

# The status bar's green word, to tell "Playing" from "Finished" by.
green() { pixel_mask "$1" "$GREEN_TEXT" "${1%.png}-green.png"; }
first=$(status_bar file-02-playing)
[ "$(green_pixels "$first")" -gt 20 ] || fail "the status is not green while playing"
time_moved() { [ "$(differing_pixels "$first" "$(status_of file-03-playing)")" -gt 0 ]; }
screenshot_until file-03-playing "the time label did not move" time_moved
second=$(status_of file-03-playing)
wait_for 100 "the device heard nothing" heard_something

# The song ends on its own: the green word changes from "Playing", and then
# the status bar holds still.
playing_word=$(green "$first")
ended() { [ "$(differing_pixels "$playing_word" "$(green "$(status_of file-04-finished)")")" -gt 0 ]; }
SCREENSHOT_WAIT=90 screenshot_until file-04-finished "the song did not end" ended
screenshot_until_still file-04-finished status_of "the status still changes after the end"
third=$(status_of file-04-finished)
# The time over which the status must hold.
sleep 0.5
fourth=$(status_bar file-05-finished)
[ "$(green_pixels "$fourth")" -gt 20 ] || fail "the status is not green after the song ended"
[ "$(differing_pixels "$second" "$fourth")" -gt 0 ] || fail "the status did not change at the end"
[ "$(differing_pixels "$third" "$fourth")" = 0 ] || fail "the status still changes after the end"

kill -INT "$APP_PID"
wait_exit
[ "$EXIT_CODE" = 0 ] || fail "SIGINT: exit code $EXIT_CODE"
check_no_sanitizer_report

SDL_AUDIODRIVER=dummy start_app "$BIN/velora"
# The song of the first start comes back, named in the title.
wait_window "Tone — Generator — Velora" >/dev/null
kill -TERM "$APP_PID"
wait_exit
[ "$EXIT_CODE" = 0 ] || fail "SIGTERM: exit code $EXIT_CODE"
check_no_sanitizer_report
echo "file argument, time label, end of song, SIGINT and SIGTERM: ok"
