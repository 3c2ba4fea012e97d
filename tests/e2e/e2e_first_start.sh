# The first start as a new user meets it, under openbox with real keys: the
# settings window opens beside the main window without taking the keyboard,
# so Space reaches the main window (which says there is no song yet) and no
# spin box changes; the menu square has a tooltip; Ctrl+Comma gives the
# settings window the focus; quitting with Ctrl+Q keeps it open for the next
# start.
source "$(dirname "$0")/lib.sh"

start_xvfb
start_wm
SDL_AUDIODRIVER=dummy start_app "$BIN/velora"
main=$(wait_window Velora)
settings=$(wait_window Settings)
sleep 1

[ "$(xdotool getwindowfocus)" = "$main" ] || fail "the main window does not have the focus at start"
import -window "$settings" "$WORK/settings-before.png"

xdotool key space
for _ in $(seq 50); do
    grep -q "FMOD error 4! (7)" "$WORK/app.log" && break
    sleep 0.1
done
grep -q "FMOD error 4! (7)" "$WORK/app.log" || { cat "$WORK/app.log" >&2; fail "Space did not reach the main window"; }
sleep 0.3
import -window "$settings" "$WORK/settings-after.png"
changed=$(differing_pixels "$WORK/settings-before.png" "$WORK/settings-after.png")
[ "${changed%%.*}" = 0 ] || fail "the settings window changed after Space ($changed pixels)"
screenshot first-start-space

# The menu square's tooltip, with the pointer resting on it.
find_scene "$main" first-start-scene
point_at -367 -267
sleep 1.5
screenshot first-start-tooltip
xdotool mousemove 0 0

xdotool key --clearmodifiers ctrl+comma
wait_focus() {
    for _ in $(seq 50); do
        [ "$(xdotool getwindowfocus)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "$2"
}
wait_focus "$settings" "Ctrl+Comma did not give the settings window the focus"

# Closed by the user and asked for again, it comes back with the focus.
close_window "$settings"
activate "$main"
xdotool key --clearmodifiers ctrl+comma
settings=$(wait_window Settings)
wait_focus "$settings" "Ctrl+Comma did not give the reopened settings window the focus"

activate "$main"
xdotool key --clearmodifiers ctrl+q
wait_exit
[ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }
# Nothing else changed, so the file may not even be written.
if grep -q "settings_open=false" "$STORED_SETTINGS" 2>/dev/null; then
    fail "quitting stored the settings window as closed"
fi

SDL_AUDIODRIVER=dummy start_app "$BIN/velora"
main=$(wait_window Velora)
wait_window Settings >/dev/null
close_window "$main"
wait_exit
check_no_sanitizer_report
echo "first start: keyboard on the main window, tooltip, Ctrl+Comma focuses settings, kept open over Ctrl+Q"
