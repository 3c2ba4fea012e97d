# A song in the real program, driven with the pointer: open the
# menu, open a generated song through the file dialog, play, pause, resume,
# stop. What is checked comes from outside the program: screenshots (status
# bar colours, moving rings) and the sound SDL's disk driver wrote.
source "$(dirname "$0")/lib.sh"

# 90 s: a loaded machine takes many seconds over each screenshot, and the
# song must still be playing when the pause comes.
song=$(make_long_song)

start_xvfb
heard="$WORK/heard.raw"
cd "$WORK"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$heard" start_app "$BIN/velora"
window=$(wait_window Velora)

find_scene "$window" song-01-start
echo "viewport ${vw}x${vh}+${vx}+${vy} in window at $X,$Y; scene origin at $ox,$oy"

# Centres of the menu square and of the buttons used here.
EDIT=(-367 -267) OPEN=(-362 112) PLAY=(-362 172) STOP=(-362 212)

rings() { region "$1" -250 -250 500 500; }

# The status bar's green text as a mask, to compare messages by.
green() { pixel_mask "$(status_of "$1")" "$GREEN_TEXT" "$WORK/$1-green.png"; }
expect_green_status() {
    local status g r
    status=$(status_of "$1")
    g=$(green_pixels "$status")
    r=$(red_pixels "$status")
    [ "$g" -gt 20 ] && [ "$r" = 0 ] || fail "$1: status bar not green (green $g, red $r pixels)"
}
# Whether the green text of screenshot $1 differs from that of $2, or is
# the same (green_same).
green_differs() { [ "$(differing_pixels "$(green "$2")" "$(green "$1")")" -gt 0 ]; }
green_same() { [ "$(differing_pixels "$(green "$2")" "$(green "$1")")" = 0 ]; }
# Whether more than $3 pixels of the rings differ between screenshots $1 and $2.
rings_moved() { [ "$(differing_pixels "$(rings "$2")" "$(rings "$1")")" -gt "$3" ]; }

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
# The device's own clock: whether it has written more than $1 bytes.
heard_past() { [ "$(heard_size)" -gt "$1" ]; }
# Whether more than $2 non-zero bytes reached the device since offset $1.
sound_past() { [ "$(sound_since "$1")" -gt "$2" ]; }
# Whether the device's last 8 KiB (some 20 ms at most) are silence.
silent_now() { [ "$(tail -c 8192 "$heard" | tr -d '\0' | wc -c)" = 0 ]; }

# Hover, then open the menu.
point_at "${EDIT[@]}"
menu_lit() { [ "$(differing_pixels "$(menu_column song-01-start)" "$(menu_column song-02-hover)")" -gt 50 ]; }
screenshot_until song-02-hover "the menu square did not brighten under the pointer" menu_lit
open_menu song-03-menu song-02-hover

# Open the song through Qt's own file dialog: type its full path, confirm.
click_at "${OPEN[@]}"
dialog=$(wait_window "Open Song")
screenshot song-04-dialog
type_path_into_dialog "$dialog" "$song"
wait_for 100 "the chosen path was not reported" grep -qxF "$song" "$WORK/app.log"
screenshot_until song-05-opened "the status did not change on open" green_differs song-05-opened song-03-menu
expect_green_status song-05-opened

# Play: a new green message, moving rings, sound on the device.
before_play=$(heard_size)
click_at "${PLAY[@]}"
screenshot_until song-06-playing "the status message did not change on play" \
    green_differs song-06-playing song-05-opened
expect_green_status song-06-playing
screenshot_until song-07-playing "the rings did not move while playing" rings_moved song-07-playing song-06-playing 200
wait_for 100 "the device heard silence while playing" sound_past "$before_play" 10000
echo "playing: $(differing_pixels "$(rings song-06-playing)" "$(rings song-07-playing)") ring pixels changed," \
    "$(sound_since "$before_play") non-zero bytes heard"

# Pause: silence, another green message, still rings. The device writes
# silence for 2 s before it closes, so the sound is measured first, on the
# device's own clock: what it wrote once the sound had drained.
click_at "${PLAY[@]}"
wait_for 30 "sound went on after the pause" silent_now
paused_at=$(heard_size)
wait_for 10 "the audio device stopped at once on pause" heard_past $((paused_at + 16384))
screenshot_until song-08-paused "the status message did not change on pause" \
    green_differs song-08-paused song-07-playing
expect_green_status song-08-paused
# The rings finish the easing under way, then hold still.
screenshot_until_still song-09-paused rings "the rings went on moving while paused"
[ "$(sound_since "$paused_at")" = 0 ] || fail "sound while paused"

# Resume: the very same playing message as before, and sound again.
resumed_at=$(heard_size)
click_at "${PLAY[@]}"
screenshot_until song-10-resumed "resuming did not show the playing message" \
    green_same song-10-resumed song-07-playing
wait_for 100 "no sound after resuming" sound_past "$resumed_at" 10000

# Stop: silence, and a third green message.
click_at "${STOP[@]}"
wait_for 30 "sound went on after stop" silent_now
stopped_at=$(heard_size)
screenshot_until song-11-stopped "the status message did not change on stop" \
    green_differs song-11-stopped song-10-resumed
expect_green_status song-11-stopped
for other in song-07-playing song-08-paused; do
    green_differs song-11-stopped "$other" || fail "the stopped message looks like $other"
done
[ "$(sound_since "$stopped_at")" = 0 ] || fail "sound after stop"

close_window "$window"
wait_exit
[ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }
check_no_sanitizer_report
echo "the song was opened, played, paused, resumed and stopped"
