#!/usr/bin/env bash
# The queue's list with real keys in clean full screen: Q shows it at the
# picture's right, over the rings' side, with a line a song; Down and Enter
# play the second song; Delete takes the playing song out and the next one
# plays; the first Esc hides the list and leaves full screen alone.
source "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/songs"
n=0
for title in One Two Three; do
    n=$((n + 1))
    ffmpeg -loglevel error -f lavfi -i "sine=frequency=$((200 * n)):duration=30" -c:a libvorbis \
        -metadata title=$title -metadata artist=Gen "$WORK/songs/$n.ogg" || fail "song $title could not be made"
done

start_xvfb 1280x720
start_wm
store_settings '[window]\nsettings_open=false\n[look]\nfullscreen=clean\nbackground=dark\n'
SDL_AUDIODRIVER=dummy start_app "$BIN/velora" --new-instance "$WORK/songs/1.ogg" "$WORK/songs/2.ogg" "$WORK/songs/3.ogg"
window=$(wait_window "One — Gen \(1/3\) — Velora")
activate "$window"
xdotool mousemove 640 300
enter_full_screen "$window" 1280x720
# The start's status has had its time and the bar has gone.
sleep 3.5

# The list's side of the screen, and the middle where the rings are.
side() { convert "$ARTEFACTS/$1.png" -crop "440x600+820+40" +repage "$WORK/$1-side.png"; echo "$WORK/$1-side.png"; }
white() { matching_pixels "$(side "$1")" "(r>0.85 && g>0.85 && b>0.85)"; }

screenshot queue-list-00-before
xdotool key --clearmodifiers q
sleep 0.8
screenshot queue-list-01-shown
shown=$(white queue-list-01-shown)
[ "$shown" -gt 150 ] || fail "Q: $shown white pixels of text at the picture's right"
[ "$(differing_pixels "$(side queue-list-00-before)" "$(side queue-list-01-shown)")" -gt 5000 ] \
    || fail "Q: the picture's right looks as before"

xdotool key --clearmodifiers Down
sleep 0.3
xdotool key --clearmodifiers Return
wait_window "Two — Gen \(2/3\) — Velora" >/dev/null

xdotool key --clearmodifiers Delete
wait_window "Three — Gen \(2/2\) — Velora" >/dev/null
sleep 0.5
screenshot queue-list-02-removed

# The first Esc hides the list; the screen stays full.
xdotool key --clearmodifiers Escape
sleep 0.8
screenshot queue-list-03-hidden
window_geometry "$window"
[ "$X $Y ${WIDTH}x$HEIGHT" = "0 0 1280x720" ] || fail "the first Esc left full screen"
[ "$(white queue-list-03-hidden)" -lt $((shown / 4)) ] || fail "Esc: the list still shows"
leave_full_screen "$window" 1280

kill -INT "$APP_PID"
wait_exit
[ "$EXIT_CODE" = 0 ] || fail "SIGINT: exit code $EXIT_CODE"
check_no_sanitizer_report
echo "queue list: Q shows it ($shown white pixels at the right), Down+Enter plays Two (2/3), Delete plays Three (2/2), Esc hides it in full screen: ok"
