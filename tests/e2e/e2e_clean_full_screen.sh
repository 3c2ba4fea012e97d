# Clean full screen with the dark look, at 1280x720 under openbox: in full
# screen nothing but the scene shows once the status has had its 3 s (no
# status bar, no frame around the view); the pointer at the bottom edge brings
# the status bar back for 3 s; Escape leaves full screen with the status bar
# and the frame back.
source "$(dirname "$0")/lib.sh"

start_quiet_clean_dark

# Pixels of a screenshot's region (w h x y) lighter than the dark look's
# picture background: the status bar and the margin round the view are
# drawn in the dark look's window greys, a step above it.
light() {
    convert "$ARTEFACTS/$1.png" -crop "$2x$3+$4+$5" +repage -colorspace gray -threshold 10% \
        -format "%[fx:round(mean*w*h)]" info:
}
# The window's bottom 16 rows and its left 3 columns, on screen.
bottom_light() { light "$1" "$WIDTH" 16 "$X" $((Y + HEIGHT - 16)); }
edge_light() { light "$1" 3 "$HEIGHT" "$X" "$Y"; }

window_geometry "$window"
screenshot clean-01-window
[ "$(bottom_light clean-01-window)" -gt 500 ] || fail "no status bar in the window"

activate "$window"
xdotool mousemove 640 300
enter_full_screen "$window" 1280x720

# The status bar hides at once in full screen, or 3 s after the last status.
hidden() {
    for _ in $(seq 30); do
        sleep 0.2
        screenshot "$1"
        [ "$(bottom_light "$1")" = 0 ] && [ "$(edge_light "$1")" = 0 ] && return 0
    done
    return 1
}
hidden clean-02-full || fail "full screen shows $(bottom_light clean-02-full) light pixels at the bottom," \
    "$(edge_light clean-02-full) at the left edge"
xdotool mousemove 640 719
sleep 0.5
screenshot clean-03-pointer
[ "$(bottom_light clean-03-pointer)" -gt 500 ] || fail "the pointer at the bottom edge did not show the status bar"
xdotool mousemove 640 300
sleep 3
hidden clean-04-again || fail "the status bar stayed after 3 s"

leave_full_screen "$window" 1280
sleep 0.5
screenshot clean-05-window
[ "$(bottom_light clean-05-window)" -gt 500 ] || fail "leaving full screen did not bring the status bar back"
[ "$(edge_light clean-05-window)" -gt 100 ] || fail "leaving full screen did not bring the margin and frame back"

xdotool key --clearmodifiers ctrl+q
wait_exit
[ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }
check_no_sanitizer_report
stop_wm
echo "clean full screen: picture only, status bar at the bottom edge for 3 s, restored on Escape"
