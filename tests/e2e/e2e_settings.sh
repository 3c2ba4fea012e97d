# The real program brings up its settings window beside the main window; a
# value typed there moves the rings; closing it leaves the program running,
# Ctrl+Comma brings it back, and closing the main window ends the program
# while the settings window is still open.
source "$(dirname "$0")/lib.sh"

start_xvfb
SDL_AUDIODRIVER=dummy start_app "$BIN/velora"
main=$(wait_window Velora)
settings=$(wait_window Settings)

# Shown once placed; the X server may report the move a moment later.
for _ in $(seq 100); do
    eval "$(xdotool getwindowgeometry --shell "$main" | sed 's/^/MAIN_/')"
    eval "$(xdotool getwindowgeometry --shell "$settings" | sed 's/^/SET_/')"
    [ "$SET_X" -ge $((MAIN_X + MAIN_WIDTH)) ] && break
    sleep 0.1
done
[ "$SET_X" -ge $((MAIN_X + MAIN_WIDTH)) ] \
    || fail "settings window at x=$SET_X overlaps the main window (x=$MAIN_X, width $MAIN_WIDTH)"
screenshot settings-start

# The guitar radius box has the focus first; typing replaces its value.
import -window "$main" "$WORK/before.png"
xdotool windowfocus --sync "$settings"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 50 "50"
# The next frames draw the new radius.
for _ in $(seq 50); do
    import -window "$main" "$WORK/after.png"
    changed=$(differing_pixels "$WORK/before.png" "$WORK/after.png")
    [ "${changed%%.*}" -gt 1000 ] && break
    sleep 0.1
done
[ "${changed%%.*}" -gt 1000 ] || fail "the rings did not change after a new guitar radius ($changed pixels)"
screenshot settings-guitar-radius-50

close_window "$settings"
for _ in $(seq 50); do
    find_windows Settings >/dev/null || break
    sleep 0.1
done
find_windows Settings >/dev/null && fail "settings window still visible after closing it"
kill -0 "$APP_PID" || fail "closing the settings window ended the program"

xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers ctrl+comma
settings=$(wait_window Settings)

close_window "$main"
wait_exit
[ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }
check_no_sanitizer_report
echo "settings window: beside, relays, closes, returns; program exits with 0"
