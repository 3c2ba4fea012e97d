#!/usr/bin/env bash
# Soak: velora20 plays one long song in Xvfb for [minutes] (default 30) and
# reports the audio underruns the engine counted, its resident memory every
# minute and its CPU share. Targets: no underrun, and resident memory growing
# by less than 1 MB over the soak after the first minute (the engine's rings
# and FFmpeg's buffers are all made in it): a program that plays for hours
# must not creep. A missed target prints FAILED and exits 1.
#
# Usage: VELORA_BINARY_DIR=<build> bench/soak.sh [minutes]
# Needs Xvfb, xdotool, ImageMagick and ffmpeg, like the end-to-end tests.
source "$(dirname "$0")/../tests/e2e/lib.sh"

SRC="$(cd "$(dirname "$0")/.." && pwd)"
minutes="${1:-30}"
[[ "$minutes" =~ ^[1-9][0-9]*$ ]] || fail "minutes must be a whole number above 0"

# The demo beat looped to a minute longer than the soak, as one MP3.
beat="$WORK/songs/beat.mp3"
song="$WORK/songs/long.mp3"
bash "$SRC/scripts/make_demo.sh" "$beat" >/dev/null || fail "the song could not be made"
ffmpeg -v error -y -stream_loop $(( (minutes + 1) * 2 )) -i "$beat" -c:a libmp3lame -b:a 192k "$song" \
    || fail "the long song could not be made"

start_xvfb
cd "$WORK"
SDL_AUDIODRIVER=dummy start_app "$BIN/velora20"
window=$(wait_window Velora)
sleep 1.5
find_scene "$window" soak-start

play_through_menu "$song" soak-start

pid=$APP_PID
ticks=$(getconf CLK_TCK)
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }
cpu_ticks() { sed -E 's/^.*\) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'; }

cpu_start=$(cpu_ticks)
start=$(date +%s.%N)
declare -a rss
echo "minute  rss_kb"
for minute in $(seq 0 "$minutes"); do
    [ "$minute" = 0 ] || sleep 60
    kill -0 "$pid" 2>/dev/null || fail "velora20 died while playing"
    rss[$minute]=$(rss_kb)
    printf "%6d  %6d\n" "$minute" "${rss[$minute]}"
done
cpu_end=$(cpu_ticks)
elapsed=$(echo "$(date +%s.%N) - $start" | bc -l)
screenshot soak-end

close_window "$window"
wait_exit
[ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }
underruns=$(sed -nE 's/^Audio underruns: ([0-9]+)$/\1/p' "$WORK/app.log" | tail -1)
[ -n "$underruns" ] || { cat "$WORK/app.log" >&2; fail "velora20 reported no underrun count"; }

growth=$(( ${rss[$minutes]} - ${rss[1]:-${rss[0]}} ))
printf "underruns=%d  (target 0)\n" "$underruns"
printf "rss_growth_after_first_minute_kb=%d  (target < 1024)\n" "$growth"
printf "cpu_share_pct=%.1f  (of one core, whole process, over %d min)\n" \
    "$(echo "100 * ($cpu_end - $cpu_start) / $ticks / $elapsed" | bc -l)" "$minutes"
status=0
[ "$underruns" -eq 0 ] || { echo "FAILED: $underruns underruns" >&2; status=1; }
[ "$growth" -lt 1024 ] || { echo "FAILED: resident memory grew by $growth kB after the first minute" >&2; status=1; }
exit $status
