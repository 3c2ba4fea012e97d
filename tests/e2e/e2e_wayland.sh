# The program on a headless Wayland compositor, where it cannot place its
# windows: the main window shows, the settings window stored as open is not
# shown over it (the status bar hints at Ctrl+Comma instead) and stays stored
# as open; SIGTERM ends it cleanly. Then the settings window is opened,
# opened again and closed on the same compositor (tools/wayland_settings).
source "$(dirname "$0")/lib.sh"

start_weston
export QT_QPA_PLATFORM=wayland
# Under ASan, leaks inside Mesa's EGL are only seen as such from whole stacks.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:fast_unwind_on_malloc=0"

# The protocol log shows the windows the program maps and their titles.
WAYLAND_DEBUG=client SDL_AUDIODRIVER=dummy start_app "$BIN/velora"
for _ in $(seq 100); do
    grep -q 'set_title("Velora")' "$WORK/app.log" && grep -q 'xdg_surface@[0-9]*.ack_configure' "$WORK/app.log" && break
    kill -0 "$APP_PID" 2>/dev/null || { tail -30 "$WORK/app.log" >&2; fail "the program ended on Wayland"; }
    sleep 0.1
done
grep -q 'set_title("Velora")' "$WORK/app.log" || { tail -30 "$WORK/app.log" >&2; fail "no window titled Velora"; }
grep -q 'xdg_surface@[0-9]*.ack_configure' "$WORK/app.log" || fail "the compositor never configured the window"
sleep 1
grep -q 'set_title("Settings")' "$WORK/app.log" && fail "the settings window opened at start over the picture"
kill -TERM "$APP_PID"
wait_exit
[ "$EXIT_CODE" = 0 ] || { tail -30 "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }
if grep -q "settings_open=false" "$STORED_SETTINGS" 2>/dev/null; then
    fail "the settings window not shown at start was stored as closed"
fi

"$BIN/tests/wayland_settings" >"$WORK/tool.log" 2>&1 || { cat "$WORK/tool.log" >&2; fail "the settings window on Wayland"; }
check_no_sanitizer_report
echo "Wayland: the window shows, the settings window waits for Ctrl+Comma, opens, comes back and closes"
