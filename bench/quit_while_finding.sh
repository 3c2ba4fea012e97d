#!/usr/bin/env bash
# Quitting (SIGTERM) while songs are being found, against quitting when idle,
# the real program in Xvfb, taking turns. The search is a real folder of
# 100,000 songs and a folder with two links a level to the next (2^40 ways
# through it), quit a second into it. Prints each case's median and spread
# of the time from the signal to the process's end; fails when the median
# while finding is over 0.5 s.
#
# Usage: VELORA_BINARY_DIR=<build> bench/quit_while_finding.sh [runs]
source "$(dirname "$0")/../tests/e2e/lib.sh"
runs="${1:-5}"
limit_ms=500

# 100 folders of 1,000 empty songs: their names make them songs.
for folder in $(seq -w 0 99); do
    mkdir -p "$WORK/many/$folder"
    (cd "$WORK/many/$folder" && seq -f "%04g.wav" 0 999 | xargs touch)
done
for level in $(seq 0 40); do
    mkdir -p "$WORK/fan/$level"
    ln -s "../$((level + 1))" "$WORK/fan/$level/a"
    ln -s "../$((level + 1))" "$WORK/fan/$level/b"
done
song="$WORK/song.wav"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=100:duration=60" "$song" || fail "the song could not be made"
start_xvfb

# Starts velora with the arguments, waits for its window and $settle
# seconds, sends SIGTERM and prints the milliseconds until it has ended.
quit_ms() {
    local settle="$1" started ended code=0
    shift
    SDL_AUDIODRIVER=dummy start_app "$BIN/velora" --new-instance "$@"
    wait_window ".*Velora" >/dev/null
    sleep "$settle"
    kill -0 "$APP_PID" || fail "velora ended before it was asked to"
    started=$(date +%s%N)
    kill -TERM "$APP_PID"
    wait "$APP_PID" || code=$?
    ended=$(date +%s%N)
    APP_PID=""
    [ "$code" = 0 ] || fail "SIGTERM: exit code $code"
    echo $(((ended - started) / 1000000))
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# "median ms (least..most)" of the numbers given.
summary() {
    local sorted
    mapfile -t sorted < <(printf '%s\n' "$@" | sort -n)
    echo "$(median "$@") ms (${sorted[0]}..${sorted[-1]})"
}

idle=()
finding=()
for _ in $(seq "$runs"); do
    idle+=("$(quit_ms 1 "$song")")
    finding+=("$(quit_ms 1 "$WORK/many" "$WORK/fan/0" "$WORK/many")")
done
echo "quit when idle (one song playing): $(summary "${idle[@]}"), $runs runs"
echo "quit while finding songs: $(summary "${finding[@]}"), $runs runs, taking turns"
echo "while finding / idle, medians: $(awk -v a="$(median "${finding[@]}")" -v b="$(median "${idle[@]}")" \
    'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }')x"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$(median "${finding[@]}")" -gt "$limit_ms" ]; then
    echo "FAILED: quitting while finding songs took $(median "${finding[@]}") ms (median), over $limit_ms ms"
    exit 1
fi
