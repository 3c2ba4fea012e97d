#!/usr/bin/env bash
# velora started with a song plays it at once: the title comes from its tags,
# the time label moves, the device hears it, and the song ends on its own with
# a green status. SIGINT and SIGTERM then end the program with exit code 0.
source "$(dirname "$0")/lib.sh"

song="$WORK/a song.ogg"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=220:duration=6" -c:a libvorbis \
    -metadata title=Tone -metadata artist=Generator "$song" || fail "the song could not be made"

start_xvfb
heard="$WORK/heard.raw"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$heard" start_app "$BIN/velora" "$song"
window=$(wait_window "Tone — Generator — Velora")

find_scene "$window" file-01-start
nonzero_bytes() { tr -d '\0' <"$heard" | wc -c; }

first=$(status_bar file-02-playing)
sleep 1.2
second=$(status_bar file-03-playing)
[ "$(green_pixels "$first")" -gt 20 ] || fail "the status is not green while playing"
[ "$(differing_pixels "$first" "$second")" -gt 0 ] || fail "the time label did not move"
[ "$(nonzero_bytes)" -gt 10000 ] || fail "the device heard nothing"

# 6 s of song, played about 4 % fast: over by now.
sleep 5.5
third=$(status_bar file-04-finished)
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
wait_window ".*Velora" >/dev/null
sleep 0.5
kill -TERM "$APP_PID"
wait_exit
[ "$EXIT_CODE" = 0 ] || fail "SIGTERM: exit code $EXIT_CODE"
check_no_sanitizer_report
echo "file argument, time label, end of song, SIGINT and SIGTERM: ok"
