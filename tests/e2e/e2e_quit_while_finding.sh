#!/usr/bin/env bash
# velora asked to play a folder with two links a level to the next (2^40
# ways through it) and /usr twice (tens of thousands of files, each looked
# at), and quit a second into the search: the search is cancelled and the
# process ends at once, not when the search would.
source "$(dirname "$0")/lib.sh"

for level in $(seq 0 40); do
    mkdir -p "$WORK/fan/$level"
    ln -s "../$((level + 1))" "$WORK/fan/$level/a"
    ln -s "../$((level + 1))" "$WORK/fan/$level/b"
done
start_xvfb
start_app "$BIN/velora" --new-instance "$WORK/fan/0" /usr /usr
wait_window "Velora" >/dev/null
sleep 1
kill -0 "$APP_PID" || fail "velora ended before it was asked to"
started=$(date +%s%N)
kill -TERM "$APP_PID"
wait_exit
ended=$(date +%s%N)
took_ms=$(((ended - started) / 1000000))
[ "$EXIT_CODE" = 0 ] || fail "SIGTERM: exit code $EXIT_CODE"
# A generous bound: the search alone takes far longer.
[ "$took_ms" -lt 5000 ] || fail "velora took $took_ms ms to end"
check_no_sanitizer_report
echo "quit while finding songs: ended in $took_ms ms: ok"
