# Full screen at 1920x1080 under a window manager (openbox): the view scales
# the scene to fill the screen, and pointer clicks on the on-scene menu land
# on its buttons in scene coordinates: open brings up the file dialog, and
# play plays, pauses and resumes the song given on the command line. Shift+1..3, typed
# through the X server's US layout (where they arrive as "!", "@" and "#"),
# pick the colour presets; Escape leaves full screen and Ctrl+Q quits.
source "$(dirname "$0")/lib.sh"

# A silent song: the rings stay at rest, so their size on screen shows the
# view's scale.
song="$WORK/quiet.ogg"
ffmpeg -loglevel error -f lavfi -i "anullsrc=r=44100:cl=stereo" -t 120 -c:a libvorbis \
    -metadata title=Quiet -metadata artist=Generator "$song" || fail "the song could not be made"

start_xvfb 1920x1080
start_wm
store_settings '[window]\nsettings_open=false\n'
SDL_AUDIODRIVER=dummy start_app "$BIN/velora" --new-instance "$song"
window=$(wait_window "Quiet — Generator — Velora")

activate "$window"
enter_full_screen "$window" 1920x1080
# The view rescales on the next frames.
for _ in $(seq 50); do
    sleep 0.2
    find_scene "$window" full-01-screen
    [ "$vw" -ge 1800 ] && break
done
echo "viewport ${vw}x${vh}+${vx}+${vy}, scene origin at $ox,$oy, $zoom pixels per 1000 units"
[ "$vw" -ge 1800 ] && [ "$vh" -ge 1000 ] || fail "the viewport ${vw}x${vh} does not fill the screen"


# At rest the outer ring spans 488 units across (radius 240 and its dots),
# centred on the scene's origin; it scales with the view.
read -r ring_w ring_h ring_x ring_y <<<"$(convert "$ARTEFACTS/full-01-screen.png" \
    -crop "$(scaled 600)x$(scaled 560)+$((ox - $(scaled 300)))+$((oy - $(scaled 280)))" +repage \
    -threshold 50% -negate -format "%@" info: | tr 'x+' '  ')"
expected=$(scaled 488)
echo "outer ring ${ring_w}x${ring_h}, expected ${expected} across"
[ $((ring_w - expected)) -le 6 ] && [ $((expected - ring_w)) -le 6 ] \
    && [ $((ring_h - expected)) -le 6 ] && [ $((expected - ring_h)) -le 6 ] \
    || fail "the outer ring is ${ring_w}x${ring_h} on screen, not $expected across"
centre_x=$((ring_x + ring_w / 2 - $(scaled 300))) centre_y=$((ring_y + ring_h / 2 - $(scaled 280)))
[ "${centre_x#-}" -le 3 ] && [ "${centre_y#-}" -le 3 ] \
    || fail "the rings are centred ($centre_x, $centre_y) pixels away from the scene's origin"

# The status message, left of the time label (which moves on its own).
status_top=$((Y + vy + vh + 2 + SEEK_BAR_ROOM))
message_of() {
    convert "$ARTEFACTS/$1.png" -crop "900x$((Y + HEIGHT - status_top))+0+$status_top" +repage "$WORK/$1-message.png"
    echo "$WORK/$1-message.png"
}
message() {
    screenshot "$1"
    message_of "$1"
}

EDIT=(-367 -267) OPEN=(-362 112) PLAY=(-362 172)

playing=$(message full-02-playing)
[ "$(green_pixels "$playing")" -gt 20 ] || fail "no green status while the song plays"

open_menu full-03-menu full-01-screen

click_at "${OPEN[@]}"
dialog=$(wait_window "Open Song")
screenshot full-04-dialog
activate "$dialog"
xdotool key --clearmodifiers Escape
for _ in $(seq 50); do
    xdotool search --onlyvisible --name "^Open Song\$" >/dev/null 2>&1 || break
    sleep 0.1
done
xdotool search --onlyvisible --name "^Open Song\$" >/dev/null 2>&1 && fail "the open dialog stayed open"
# Cancelled, the dialog stops the song and says so in red; play then starts
# it again from the beginning, with the message it had at start-up.
red_shown() { [ "$(red_pixels "$(message_of "$1")")" -gt 20 ] && [ "$(green_pixels "$(message_of "$1")")" = 0 ]; }
screenshot_until full-05-cancelled "cancelling the open dialog did not show a red status" red_shown full-05-cancelled

# Whether the message in screenshot $1 is the playing one (or is not).
playing_shown() { [ "$(differing_pixels "$playing" "$(message_of "$1")")" = 0 ]; }
playing_not_shown() { ! playing_shown "$1"; }
click_at "${PLAY[@]}"
screenshot_until full-06-playing "a click on the play button did not play the song again" playing_shown full-06-playing
click_at "${PLAY[@]}"
screenshot_until full-07-paused "a second click on the play button did not pause" playing_not_shown full-07-paused
click_at "${PLAY[@]}"
screenshot_until full-08-resumed "a third click on the play button did not resume" playing_shown full-08-resumed

# The colour presets by key: Shift+1 red, Shift+2 green, Shift+3 blue, and
# Shift+3 again back to the plain rings. Counted on the rings, at rest, with
# the menu closed and the pointer away.
close_menu full-08-closed full-08-resumed
xdotool mousemove --sync 0 0
# Pixels of an image where one channel (R, G or B) exceeds both others by
# more than 30 %. (ImageMagick's -fx takes seconds on a picture this size.)
dominant() {
    local others=RGB
    others=${others//$2/}
    convert "$1" -alpha off \( -clone 0 -channel "$2" -separate +channel \) \
        \( -clone 0 -channel "${others:0:1}" -separate +channel \) \
        \( -clone 0 -channel "${others:1:1}" -separate +channel \) -delete 0 \
        \( -clone 1,2 -evaluate-sequence max \) -delete 1,2 -compose minus_src -composite \
        -threshold 30% -format "%[fx:round(mean*w*h)]" info:
}
# Whether the rings in a screenshot are all of one colour (or none).
rings_are() {
    local rings r g b
    rings=$(region "$1" -260 -260 520 520)
    r=$(dominant "$rings" R) g=$(dominant "$rings" G) b=$(dominant "$rings" B)
    seen="red $r, green $g, blue $b ring pixels"
    case "$2" in
        red) [ "$r" -gt 5000 ] && [ "$g" = 0 ] && [ "$b" = 0 ] ;;
        green) [ "$g" -gt 5000 ] && [ "$r" = 0 ] && [ "$b" = 0 ] ;;
        blue) [ "$b" -gt 5000 ] && [ "$r" = 0 ] && [ "$g" = 0 ] ;;
        none) [ "$r" = 0 ] && [ "$g" = 0 ] && [ "$b" = 0 ] ;;
    esac
}
step=0
for case in "shift+1 red" "shift+2 green" "shift+3 blue" "shift+3 none"; do
    key=${case% *} colour=${case#* }
    step=$((step + 1))
    xdotool key --clearmodifiers "$key"
    for _ in $(seq 30); do
        sleep 0.2
        screenshot "full-09-colour-$step"
        rings_are "full-09-colour-$step" "$colour" && break
    done
    echo "$key: $seen"
    rings_are "full-09-colour-$step" "$colour" || fail "$key: the rings are not $colour ($seen)"
done

leave_full_screen "$window" 1920
xdotool key --clearmodifiers ctrl+q
wait_exit
[ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }
check_no_sanitizer_report
stop_wm
echo "full screen: scene scaled to fill, menu clicks on target, colour preset keys, Escape, Ctrl+Q"
