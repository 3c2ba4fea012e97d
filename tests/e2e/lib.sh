# Shared helpers for the end-to-end scripts: a private Xvfb, the real
# program, and pointer-driven interaction with xdotool.
set -euo pipefail

BIN="${VELORA_BINARY_DIR:?VELORA_BINARY_DIR must point at the build folder}"
ARTEFACTS="$BIN/e2e-artefacts"
mkdir -p "$ARTEFACTS"
WORK="$(mktemp -d)"
# Each run starts from no stored settings and keeps its own.
export XDG_CONFIG_HOME="$WORK/config"
XVFB_PID=""
WM_PID=""
APP_PID=""

cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
# The settings file the program reads and writes.
STORED_SETTINGS="$XDG_CONFIG_HOME/Velora/Velora.ini"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs the command after the first two arguments until it succeeds, for at
# most $1 tenths of a second; fails with message $2 if it never does.
wait_for() {
    local tenths=$1 message=$2
    shift 2
    for _ in $(seq "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    fail "$message"
}

# Starts Xvfb on a display number it picks itself and exports DISPLAY. With
# -displayfd it writes the number, and a newline, once it accepts clients;
# other X servers on the machine make any guessed number unsafe. The screen's
# size is an optional argument (WIDTHxHEIGHT); the default leaves room for the
# settings window beside the main one, so that it covers nothing checked.
# -noreset: without it the server resets when its last client leaves (the
# readiness probe), and a client connecting during the reset is refused.
start_xvfb() {
    local number="$WORK/xvfb-display"
    : >"$number"
    Xvfb -displayfd 3 -screen 0 "${1:-1920x1080}x24" -nolisten tcp -noreset 3>"$number" >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
        if [ "$(wc -l <"$number")" -ge 1 ]; then
            export DISPLAY=":$(head -1 "$number")"
            xdpyinfo >/dev/null 2>&1 && return 0
            break
        fi
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    cat "$WORK/xvfb.log" >&2
    fail "Xvfb did not start"
}

# Starts openbox on the display and waits until it manages windows: it then
# names itself on the root window.
start_wm() {
    openbox --sm-disable >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
        kill -0 "$WM_PID" 2>/dev/null || break
        sleep 0.1
    done
    cat "$WORK/wm.log" >&2
    fail "the window manager did not start"
}

# Starts a headless weston (a Wayland compositor needing no display
# hardware) in a runtime folder of its own and exports WAYLAND_DISPLAY; its
# PID is kept as the window manager's. Exits with 77 (skipped) when weston
# cannot start at all.
start_weston() {
    export XDG_RUNTIME_DIR="$WORK/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    if ! command -v weston >/dev/null; then
        echo "SKIP: weston is not installed" >&2
        exit 77
    fi
    weston --backend=headless-backend.so --socket=velora-test --idle-time=0 >"$WORK/weston.log" 2>&1 &
    WM_PID=$!
    for _ in $(seq 100); do
        if [ -S "$XDG_RUNTIME_DIR/velora-test" ]; then
            export WAYLAND_DISPLAY=velora-test
            unset DISPLAY
            return 0
        fi
        kill -0 "$WM_PID" 2>/dev/null || break
        sleep 0.1
    done
    cat "$WORK/weston.log" >&2
    echo "SKIP: weston did not start" >&2
    exit 77
}

stop_wm() {
    kill "$WM_PID" 2>/dev/null || true
    wait "$WM_PID" 2>/dev/null || true
    WM_PID=""
}

# Asks the window manager to give a window the focus, and waits until it has.
activate() { timeout 20 xdotool windowactivate --sync "$1" || fail "window $1 did not get the focus"; }

# Sets X Y WIDTH HEIGHT: where a window's own area is on the screen. (xdotool's
# position counts a window manager's frame twice.)
window_geometry() {
    local info
    info=$(xwininfo -id "$1") || fail "no window $1"
    X=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    Y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    WIDTH=$(sed -n 's/^ *Width: *//p' <<<"$info")
    HEIGHT=$(sed -n 's/^ *Height: *//p' <<<"$info")
}

# Prints "x y width height" of a window with the frame its window manager put
# around it (none without one).
frame_geometry() {
    local X Y WIDTH HEIGHT extents l=0 r=0 t=0 b=0
    window_geometry "$1"
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    [ -n "$extents" ] && IFS=, read -r l r t b <<<"$extents"
    echo "$((X - l)) $((Y - t)) $((WIDTH + l + r)) $((HEIGHT + t + b))"
}

# Stored settings to start from: the file's lines, as printf's format.
store_settings() {
    mkdir -p "$(dirname "$STORED_SETTINGS")"
    printf "$1" >"$STORED_SETTINGS"
}

# Starts a program (path and arguments) in the background; output in $WORK/app.log.
start_app() {
    "$@" >"$WORK/app.log" 2>&1 &
    APP_PID=$!
}

# Prints the ids of the visible windows whose whole title matches the
# extended regular expression $1. The title is read from _NET_WM_NAME, which
# is UTF-8 in any locale: xdotool's --name reads WM_NAME, and with no locale
# set Qt writes that as a Latin-1 STRING holding UTF-8 bytes, so a title with
# "—" never matched. C.UTF-8 is built into glibc.
find_windows() {
    local id name found=1
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        name=$(LC_ALL=C.UTF-8 xprop -id "$id" -notype _NET_WM_NAME 2>/dev/null) || continue
        name=${name#_NET_WM_NAME = \"}
        name=${name%\"}
        if [[ $name =~ ^$1$ ]]; then
            echo "$id"
            found=0
        fi
    done
    return "$found"
}

# Waits for a visible window whose title matches $1 (as above); prints its id.
# $2: how many tenths of a second at most (default 150).
wait_window() {
    local title="$1" id
    for _ in $(seq "${2:-150}"); do
        id=$(find_windows "$title" | head -1 || true)
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        kill -0 "$APP_PID" 2>/dev/null || { cat "$WORK/app.log" >&2; fail "program exited before its window appeared"; }
        sleep 0.1
    done
    fail "no window titled $title"
}

# The demo song three times over (90 s), made in $WORK/songs; prints its path.
# A silent song tagged "Quiet" by "Generator", played from its start in its
# own window at 1280x720 under openbox with the clean full screen and the dark
# look; sets song and window.
start_quiet_clean_dark() {
    song="$WORK/quiet.ogg"
    ffmpeg -loglevel error -f lavfi -i "anullsrc=r=44100:cl=stereo" -t 60 -c:a libvorbis \
        -metadata title=Quiet -metadata artist=Generator "$song" || fail "the song could not be made"
    start_xvfb 1280x720
    start_wm
    store_settings '[window]\nsettings_open=false\n[look]\nfullscreen=clean\nbackground=dark\n'
    SDL_AUDIODRIVER=dummy start_app "$BIN/velora" --new-instance "$song"
    window=$(wait_window "Quiet — Generator — Velora")
}

make_long_song() {
    local beat="$WORK/songs/beat.mp3" song="$WORK/songs/beat3.mp3"
    bash "$(dirname "${BASH_SOURCE[0]}")/../../scripts/make_demo.sh" "$beat" >/dev/null || fail "the song could not be made"
    ffmpeg -loglevel error -stream_loop 2 -i "$beat" -c copy "$song" || fail "the long song could not be made"
    echo "$song"
}

# Types a path into Qt's file dialog (its name field has the focus) and
# confirms; waits until the dialog has gone.
type_path_into_dialog() {
    xdotool windowfocus --sync "$1"
    xdotool type --delay 20 "$2"
    sleep 0.5
    xdotool key Return
    for _ in $(seq 100); do
        find_windows "Open Song" >/dev/null || return 0
        sleep 0.1
    done
    fail "the open dialog stayed open"
}

# F11 in window $1 (it has the focus), then waits until the window covers the
# whole screen, $2 (WIDTHxHEIGHT); sets X Y WIDTH HEIGHT.
enter_full_screen() {
    xdotool key --clearmodifiers F11
    for _ in $(seq 100); do
        window_geometry "$1"
        [ "$X $Y ${WIDTH}x$HEIGHT" = "0 0 $2" ] && return 0
        sleep 0.1
    done
    fail "F11: the window is ${WIDTH}x${HEIGHT}+${X}+${Y}, not the screen"
}

# Escape in window $1, then waits until the window is narrower than the
# screen's width $2; sets X Y WIDTH HEIGHT.
leave_full_screen() {
    xdotool key --clearmodifiers Escape
    for _ in $(seq 100); do
        window_geometry "$1"
        [ "$WIDTH" -lt "$2" ] && return 0
        sleep 0.1
    done
    fail "Escape did not leave full screen"
}

# Asks a window to close as a window manager would.
close_window() { "$BIN/tests/xclose" "$1"; }

# Waits for the program to end; sets EXIT_CODE.
wait_exit() {
    EXIT_CODE=0
    for _ in $(seq 200); do
        kill -0 "$APP_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$APP_PID" 2>/dev/null && fail "program did not exit"
    wait "$APP_PID" || EXIT_CODE=$?
    APP_PID=""
}

screenshot() { import -window root "$ARTEFACTS/$1.png"; }

# Takes screenshot $1 again and again until the command after the message
# $2 holds (it reads the screenshot), for at most SCREENSHOT_WAIT seconds
# (default 30): what a test sees once the program has done what was asked,
# without guessing how long that takes.
screenshot_until() {
    local name=$1 message=$2 deadline=$((SECONDS + ${SCREENSHOT_WAIT:-30}))
    shift 2
    while [ "$SECONDS" -le "$deadline" ]; do
        screenshot "$name"
        "$@" && return 0
        sleep 0.1
    done
    fail "$name: $message"
}

# Takes screenshot $1 until two in a row agree in the part that command $2
# cuts from a screenshot (given its name): the picture has come to rest.
# Fails with message $3 after SCREENSHOT_WAIT seconds (default 30).
screenshot_until_still() {
    local name=$1 cut=$2 message=$3 deadline=$((SECONDS + ${SCREENSHOT_WAIT:-30}))
    screenshot "$name"
    while [ "$SECONDS" -le "$deadline" ]; do
        mv "$ARTEFACTS/$name.png" "$ARTEFACTS/$name-before.png"
        screenshot "$name"
        [ "$(differing_pixels "$("$cut" "$name-before")" "$("$cut" "$name")")" = 0 ] && return 0
        sleep 0.1
    done
    fail "$name: $message"
}

# Finds the scene in a window from a screenshot named $2: the viewport is the
# part painted in the scene's background colour, and the scene's origin is its
# centre. The view fits the 800x600 scene into the viewport, keeping its
# aspect. Sets X Y WIDTH HEIGHT (the window), vx vy vw vh (the viewport inside
# it), ox oy (the origin on the screen) and zoom (pixels per 1000 units).
find_scene() {
    local viewport
    # A slow start (sanitizers, a loaded machine) may not have painted yet.
    for _ in $(seq 50); do
        window_geometry "$1"
        screenshot "$2"
        viewport=$(convert "$ARTEFACTS/$2.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage \
            -fill black +opaque "rgb(253,253,253)" -format "%@" info:)
        if [[ "$viewport" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] \
            && [ "${BASH_REMATCH[1]}" -ge 780 ] && [ "${BASH_REMATCH[2]}" -ge 580 ]; then
            break
        fi
        sleep 0.1
    done
    [[ "$viewport" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no viewport found: $viewport"
    vw=${BASH_REMATCH[1]} vh=${BASH_REMATCH[2]} vx=${BASH_REMATCH[3]} vy=${BASH_REMATCH[4]}
    [ "$vw" -ge 780 ] && [ "$vh" -ge 580 ] || fail "viewport too small: $viewport"
    ox=$((X + vx + vw / 2))
    oy=$((Y + vy + vh / 2))
    zoom=$((vw * 1000 / 800 < vh * 1000 / 600 ? vw * 1000 / 800 : vh * 1000 / 600))
}

# Scene units to pixels at the view's scale, rounded (after find_scene).
scaled() { echo $(((2 * $1 * zoom + ($1 < 0 ? -1000 : 1000)) / 2000)); }

# Pointer actions at scene coordinates (after find_scene). What the program
# does about them is waited for by the caller, from the screen; the short
# pauses keep a click from being lost while the pointer comes to rest.
point_at() { xdotool mousemove --sync $((ox + $(scaled "$1"))) $((oy + $(scaled "$2"))); sleep 0.3; }
click_at() { point_at "$1" "$2"; xdotool click 1; sleep 0.5; }

# The menu's column at the left edge of the scene, cut from screenshot $1.
menu_column() { region "$1" -385 -285 50 520; }
# Clicks the menu square and waits until the menu's buttons have appeared
# (open_menu) or gone (close_menu) in screenshot $1, compared with $2, taken
# before the click. The pointer is left on the square.
menu_changed() { [ "$(differing_pixels "$(menu_column "$2")" "$(menu_column "$1")")" -gt 3000 ]; }
open_menu() {
    click_at -367 -267
    screenshot_until "$1" "the menu buttons did not appear" menu_changed "$1" "$2"
}
close_menu() {
    click_at -367 -267
    screenshot_until "$1" "the menu buttons did not go" menu_changed "$1" "$2"
}

# Plays a song as a user would (after find_scene, named $2 its screenshot):
# menu, open, the path typed into the dialog, play; then the menu is closed
# so that the handles and markers are hidden as in ordinary viewing, and the
# pointer moved away. Returns once the status says the song plays.
play_through_menu() {
    open_menu play-menu "$2"
    click_at -362 112
    local dialog
    dialog=$(wait_window "Open Song")
    type_path_into_dialog "$dialog" "$1"
    local opened
    opened=$(status_bar play-opened)
    click_at -362 172
    status_changed() { [ "$(differing_pixels "$opened" "$(status_of play-playing)")" -gt 0 ]; }
    screenshot_until play-playing "the status did not change on play" status_changed
    close_menu play-closed play-playing
    xdotool mousemove --sync 0 0
}

# No sanitizer report in the program's output.
check_no_sanitizer_report() {
    if grep -E "ERROR: (Address|Leak)Sanitizer|runtime error:" "$WORK/app.log" >/dev/null; then
        cat "$WORK/app.log" >&2
        fail "sanitizer report"
    fi
}

# Pixels that differ between two images of the same size.
differing_pixels() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

# The status bar's text colours as -fx conditions on a pixel.
GREEN_TEXT="(g-r>0.2 && g-b>0.2)"
RED_TEXT="(r-g>0.3 && r-b>0.3)"

# A black and white mask ($3, printed) of the pixels of image $1 for which the
# -fx condition $2 holds.
pixel_mask() { convert "$1" -fx "$2 ? 1 : 0" "$3"; echo "$3"; }
# How many pixels of image $1 the -fx condition $2 holds for.
matching_pixels() { convert "$1" -fx "$2 ? 1 : 0" -format "%[fx:round(mean*w*h)]" info:; }
green_pixels() { matching_pixels "$1" "$GREEN_TEXT"; }
red_pixels() { matching_pixels "$1" "$RED_TEXT"; }

# A region of screenshot $1 in scene coordinates at the view's scale (after
# find_scene): shot x y w h; prints the file it cut.
region() {
    local out="$WORK/$1-$2_$3_$4_$5.png"
    convert "$ARTEFACTS/$1.png" -crop "$(scaled "$4")x$(scaled "$5")+$((ox + $(scaled "$2")))+$((oy + $(scaled "$3")))" \
        +repage "$out"
    echo "$out"
}

# The status bar: the strip of the window below the viewport (after
# find_scene). status_of cuts it from screenshot $1 and prints the file;
# status_bar takes the screenshot first.
# The seek bar and the layout's spacing lie between the viewport and the bar.
SEEK_BAR_ROOM=12
status_of() {
    local top=$((Y + vy + vh + 2 + SEEK_BAR_ROOM))
    convert "$ARTEFACTS/$1.png" -crop "${WIDTH}x$((Y + HEIGHT - top))+${X}+${top}" +repage "$WORK/$1-status.png"
    echo "$WORK/$1-status.png"
}
status_bar() { screenshot "$1"; status_of "$1"; }
