# Resume: a start without songs brings back the queue, the song and the place
# kept at quit, paused; Space goes on from there. The place is read from the
# kept queue file after each quit. The second song's name is Latin-1, not
# UTF-8: its bytes must come back as they were.
source "$(dirname "$0")/lib.sh"

b_file=$'B\xe9.ogg'
for name in A B; do
    file="$name.ogg"
    [ "$name" = B ] && file="$b_file"
    ffmpeg -loglevel error -f lavfi -i "anullsrc=r=44100:cl=stereo" -t 90 -c:a libvorbis \
        -metadata title="$name" -metadata artist=Generator "$WORK/$file" || fail "song $name could not be made"
done
kept="$XDG_CONFIG_HOME/Velora/queue.m3u8"

start_xvfb 1280x720
start_wm
store_settings '[window]\nsettings_open=false\n'

# The place the last quit kept: "index milliseconds".
kept_place() { sed -n 's/^#VELORA-PLACE://p' "$kept"; }
quit() {
    activate "$1"
    xdotool key --clearmodifiers ctrl+q
    wait_exit
    [ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }
    check_no_sanitizer_report
}

SDL_AUDIODRIVER=dummy start_app "$BIN/velora" --new-instance "$WORK/A.ogg" "$WORK/$b_file"
window=$(wait_window "A — Generator \(1/2\) — Velora")
activate "$window"
xdotool key --clearmodifiers n
window=$(wait_window "B — Generator \(2/2\) — Velora")
# 30 s and 2 x 5 s on, then 2 s of playing: about 0:42.
xdotool key --clearmodifiers shift+Right Right Right
sleep 2
quit "$window"
[ -f "$kept" ] || fail "no queue kept"
LC_ALL=C grep -qxF "$WORK/A.ogg" "$kept" && LC_ALL=C grep -qxF "$WORK/$b_file" "$kept" || fail "the kept queue lacks a song: $(cat "$kept")"
read -r index first <<<"$(kept_place)"
[ "$index" = 1 ] || fail "kept song $index, not the second"
[ "$first" -ge 40000 ] && [ "$first" -le 46000 ] || fail "kept place $first ms, not about 0:42"

# Back paused: the place does not move until Space.
SDL_AUDIODRIVER=dummy start_app "$BIN/velora" --new-instance
window=$(wait_window "B — Generator \(2/2\) — Velora")
sleep 1.5
screenshot resume-01-paused
quit "$window"
read -r index again <<<"$(kept_place)"
[ "$index" = 1 ] || fail "the second start kept song $index"
[ $((again - first)) -ge -300 ] && [ $((again - first)) -le 300 ] || fail "paused, yet the place moved from $first to $again ms"

SDL_AUDIODRIVER=dummy start_app "$BIN/velora" --new-instance
window=$(wait_window "B — Generator \(2/2\) — Velora")
activate "$window"
xdotool key --clearmodifiers space
sleep 1.5
quit "$window"
read -r index last <<<"$(kept_place)"
[ "$index" = 1 ] || fail "after Space, song $index"
[ $((last - again)) -ge 1000 ] && [ $((last - again)) -le 4000 ] \
    || fail "Space did not go on from $again ms: kept $last ms"

stop_wm
echo "resume: the queue comes back paused at its place, and Space goes on from it"
