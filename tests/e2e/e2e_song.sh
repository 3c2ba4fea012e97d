# A song in the real program, driven with the pointer: open the
# menu, open a generated song through the file dialog, play, pause, resume,
# stop. What is checked comes from outside the program: screenshots (status
# bar colours, moving rings) and the sound SDL's disk driver wrote.
source "$(dirname "$0")/lib.sh"

SRC="${VELORA_SOURCE_DIR:?VELORA_SOURCE_DIR must point at the sources}"
song="$WORK/songs/e2e-beat.mp3"
bash "$SRC/scripts/make_demo.sh" "$song" >/dev/null || fail "the song could not be made"

start_xvfb
heard="$WORK/heard.raw"
cd "$WORK"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$heard" start_app "$BIN/velora"
window=$(wait_window Velora)
sleep 1.5

find_scene "$window" song-01-start
echo "viewport ${vw}x${vh}+${vx}+${vy} in window at $X,$Y; scene origin at $ox,$oy"

# Centres of the menu square and of the buttons used here.
EDIT=(-367 -267) OPEN=(-362 112) PLAY=(-362 172) STOP=(-362 212)

rings() { region "$1" -250 -250 500 500; }
menu_column() { region "$1" -385 -285 50 520; }

# The status bar's green text as a mask, to compare messages by.
green() { pixel_mask "$(status_of "$1")" "$GREEN_TEXT" "$WORK/$1-green.png"; }
expect_green_status() {
    local status g r
    status=$(status_of "$1")
    g=$(green_pixels "$status")
    r=$(red_pixels "$status")
    [ "$g" -gt 20 ] && [ "$r" = 0 ] || fail "$1: status bar not green (green $g, red $r pixels)"
}

# Bytes the audio device received since an offset that are not zero
# (silence is all zero bytes in the device's integer or float format). The
# engine closes the device 2 s after the last sound and opens it again for
# the next, and SDL's disk driver then writes its file anew: a file shorter
# than the offset has started over since, and all of it is new. (One that
# has started over and grown past the offset again counts from there: new
# sound too, only less of it.)
heard_size() { stat -c %s "$heard"; }
sound_since() {
    if [ "$(heard_size)" -lt "$1" ]; then
        tr -d '\0' <"$heard" | wc -c
    else
        tail -c +$(($1 + 1)) "$heard" | tr -d '\0' | wc -c
    fi
}

# Hover, then open the menu.
point_at "${EDIT[@]}"
screenshot song-02-hover
[ "$(differing_pixels "$(menu_column song-01-start)" "$(menu_column song-02-hover)")" -gt 50 ] \
    || fail "the menu square did not brighten under the pointer"
click_at "${EDIT[@]}"
screenshot song-03-menu
[ "$(differing_pixels "$(menu_column song-02-hover)" "$(menu_column song-03-menu)")" -gt 3000 ] \
    || fail "the menu buttons did not appear"

# Open the song through Qt's own file dialog: type its full path, confirm.
click_at "${OPEN[@]}"
dialog=$(wait_window "Open Song")
screenshot song-04-dialog
type_path_into_dialog "$dialog" "$song"
sleep 0.5
screenshot song-05-opened
expect_green_status song-05-opened
grep -qxF "$song" "$WORK/app.log" || { cat "$WORK/app.log" >&2; fail "the chosen path was not reported"; }

# Play: a new green message, moving rings, sound on the device.
before_play=$(heard_size)
click_at "${PLAY[@]}"
sleep 1
screenshot song-06-playing
sleep 0.4
screenshot song-07-playing
expect_green_status song-06-playing
[ "$(differing_pixels "$(green song-05-opened)" "$(green song-06-playing)")" -gt 0 ] \
    || fail "the status message did not change on play"
moved=$(differing_pixels "$(rings song-06-playing)" "$(rings song-07-playing)")
[ "$moved" -gt 200 ] || fail "the rings did not move while playing ($moved pixels changed)"
loud=$(sound_since "$before_play")
[ "$loud" -gt 10000 ] || fail "the device heard silence while playing ($loud non-zero bytes)"
echo "playing: $moved ring pixels changed, $loud non-zero bytes heard"

# Pause: another green message, still rings, silence. The device writes
# silence for 2 s before it closes, so the silence is measured meanwhile.
click_at "${PLAY[@]}"
sleep 0.3
paused_at=$(heard_size)
sleep 0.5
[ "$(heard_size)" -gt "$paused_at" ] || fail "the audio device stopped at once on pause"
screenshot song-08-paused
sleep 0.8
screenshot song-09-paused
expect_green_status song-08-paused
[ "$(differing_pixels "$(green song-07-playing)" "$(green song-08-paused)")" -gt 0 ] \
    || fail "the status message did not change on pause"
still=$(differing_pixels "$(rings song-08-paused)" "$(rings song-09-paused)")
[ "$still" = 0 ] || fail "the rings moved while paused ($still pixels changed)"
[ "$(sound_since "$paused_at")" = 0 ] || fail "sound while paused"

# Resume: the very same playing message as before, and sound again.
resumed_at=$(heard_size)
click_at "${PLAY[@]}"
sleep 0.8
screenshot song-10-resumed
[ "$(differing_pixels "$(green song-07-playing)" "$(green song-10-resumed)")" = 0 ] \
    || fail "resuming did not show the playing message"
[ "$(sound_since "$resumed_at")" -gt 10000 ] || fail "no sound after resuming"

# Stop: a third green message, and silence.
click_at "${STOP[@]}"
sleep 0.8
screenshot song-11-stopped
stopped_at=$(heard_size)
sleep 0.6
expect_green_status song-11-stopped
for other in song-07-playing song-08-paused; do
    [ "$(differing_pixels "$(green "$other")" "$(green song-11-stopped)")" -gt 0 ] \
        || fail "the stopped message looks like $other"
done
[ "$(sound_since "$stopped_at")" = 0 ] || fail "sound after stop"

close_window "$window"
wait_exit
[ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }
check_no_sanitizer_report
echo "the song was opened, played, paused, resumed and stopped"
