# The real program comes up in an X server with its title, runs, and exits
# cleanly when its window is closed.
source "$(dirname "$0")/lib.sh"

start_xvfb
for program in velora velora20; do
    SDL_AUDIODRIVER=dummy start_app "$BIN/$program"
    window=$(wait_window Velora)
    sleep 3
    kill -0 "$APP_PID" || fail "$program died while running"
    screenshot "start-$program"
    close_window "$window"
    wait_exit
    [ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "$program exit code $EXIT_CODE"; }
    check_no_sanitizer_report
    echo "$program: window shown, exit code 0"
done
