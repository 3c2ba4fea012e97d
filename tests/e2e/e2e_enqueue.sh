#!/usr/bin/env bash
# velora -e from a second start adds its song to the running window's queue:
# the second start hands it over and ends with 0, the running
# window's song plays on with its title now on (1/2), and the added song
# follows it. The hand-over goes over a private session bus.
[ -n "${VELORA_OWN_BUS:-}" ] || exec env VELORA_OWN_BUS=1 dbus-run-session -- bash "$0" "$@"
source "$(dirname "$0")/lib.sh"

one="$WORK/one.ogg"
two="$WORK/two.ogg"
make_song "$one" "sine=frequency=330:duration=8" One Gen
make_song "$two" "sine=frequency=440:duration=4" Two Gen

start_xvfb
export SDL_AUDIODRIVER=dummy
start_app "$BIN/velora" "$one"
window=$(wait_window "One — Gen — Velora")

second_code=0
(cd "$WORK" && timeout 20 "$BIN/velora" -e two.ogg >"$WORK/second.log" 2>&1) || second_code=$?
[ "$second_code" = 0 ] || { cat "$WORK/second.log" >&2; fail "the second start ended with $second_code"; }
wait_window "One — Gen \(1/2\) — Velora" 50 >/dev/null
find_scene "$window" enqueue-01-added
wait_window "Two — Gen \(2/2\) — Velora" 150 >/dev/null

kill -INT "$APP_PID"
wait_exit
[ "$EXIT_CODE" = 0 ] || fail "SIGINT: exit code $EXIT_CODE"
check_no_sanitizer_report
echo "velora -e from a second start: exit 0, (1/2) while the first song plays on, then (2/2): ok"
