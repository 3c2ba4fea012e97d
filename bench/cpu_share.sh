#!/usr/bin/env bash
# CPU share of velora20 playing a song in Xvfb, as a share of one core, split
# into the GUI thread (the frames and their repaints), the engine's threads
# (SDL's mixing thread and the decoders) and the rest (Qt's helper threads).
#
# Usage: VELORA_BINARY_DIR=<build> bench/cpu_share.sh [seconds to sample, default 10]
# Needs Xvfb, xdotool, ImageMagick and ffmpeg, like the end-to-end tests.
source "$(dirname "$0")/../tests/e2e/lib.sh"

SRC="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-10}"
song="$WORK/songs/beat.mp3"
bash "$SRC/scripts/make_demo.sh" "$song" >/dev/null || fail "the song could not be made"

start_xvfb
cd "$WORK"
# The disk driver paces like the dummy one and keeps what was played, so the
# script can tell that the song really plays; writing it costs SDL's thread
# a few hundred kilobytes a second.
heard="$WORK/heard.raw"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$heard" start_app "$BIN/velora20"
window=$(wait_window Velora)
sleep 1.5

find_scene "$window" cpu-share-start

play_through_menu "$song"

# Non-zero bytes the device received in the next half second (silence is all
# zero bytes).
sound_now() {
    local at
    at=$(stat -c %s "$heard")
    sleep 0.5
    tail -c +$((at + 1)) "$heard" | tr -d '\0' | wc -c
}
loud=$(sound_now)
[ "$loud" -gt 10000 ] || { cat "$WORK/app.log" >&2; fail "the song is not playing ($loud non-zero bytes in 0.5 s)"; }

ticks=$(getconf CLK_TCK)
pid=$APP_PID
# utime + stime of a /proc stat line; the name field may hold spaces.
cpu_ticks() { sed -E 's/^.*\) //' "$1" 2>/dev/null | awk '{ print $12 + $13 }'; }
thread_kind() {
    local tid=$1 name
    name=$(cat "/proc/$pid/task/$tid/comm" 2>/dev/null || echo gone)
    if [ "$tid" = "$pid" ]; then echo gui
    elif [[ "$name" == SDL* ]]; then echo engine
    elif [[ "$name" == Q* || "$name" == "Thread (pooled)" || "$name" == gmain || "$name" == gdbus ]]; then echo qt
    else echo engine  # the decoders are unnamed std::threads
    fi
}

declare -A before names
for task in /proc/$pid/task/*; do
    tid=${task##*/}
    before[$tid]=$(cpu_ticks "$task/stat")
    names[$tid]=$(cat "$task/comm")
done
xvfb_before=$(cpu_ticks "/proc/$XVFB_PID/stat")
start=$(date +%s.%N)
sleep "$seconds"
declare -A after
for task in /proc/$pid/task/*; do
    tid=${task##*/}
    after[$tid]=$(cpu_ticks "$task/stat")
    [ -n "${names[$tid]:-}" ] || names[$tid]=$(cat "$task/comm")
done
xvfb_after=$(cpu_ticks "/proc/$XVFB_PID/stat")
elapsed=$(echo "$(date +%s.%N) - $start" | bc -l)
kill -0 "$pid" || fail "velora20 died while playing"
loud=$(sound_now)
[ "$loud" -gt 10000 ] || fail "the song stopped while sampling ($loud non-zero bytes in 0.5 s); sample fewer seconds"

declare -A share=([gui]=0 [engine]=0 [qt]=0)
echo "thread               kind     % of one core"
for tid in "${!after[@]}"; do
    delta=$(( ${after[$tid]} - ${before[$tid]:-0} ))
    kind=$(thread_kind "$tid")
    pct=$(echo "100 * $delta / $ticks / $elapsed" | bc -l)
    share[$kind]=$(echo "${share[$kind]} + $pct" | bc -l)
    printf "%-20s %-8s %6.1f\n" "${names[$tid]}" "$kind" "$pct"
done
total=$(echo "${share[gui]} + ${share[engine]} + ${share[qt]}" | bc -l)
xvfb=$(echo "100 * ($xvfb_after - $xvfb_before) / $ticks / $elapsed" | bc -l)
printf "frame_share_pct=%.1f  (GUI thread: frames, repaints, event loop)\n" "${share[gui]}"
printf "engine_share_pct=%.1f  (mixing and decoding threads)\n" "${share[engine]}"
printf "other_qt_share_pct=%.1f\n" "${share[qt]}"
printf "velora20_total_pct=%.1f  (target < 20 of one core at 50 fps, issue 5)\n" "$total"
printf "xvfb_pct=%.1f  (the X server drawing what velora20 sends, not counted above)\n" "$xvfb"
printf "sampled %.1f s while playing\n" "$elapsed"
import -window root "$WORK/playing.png"
cp "$WORK/playing.png" "$ARTEFACTS/cpu-share-playing.png"

close_window "$window"
wait_exit
