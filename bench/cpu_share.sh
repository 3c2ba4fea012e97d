#!/usr/bin/env bash
# CPU share of velora20 with a song, as a share of one core: playing, paused
# and stopped (nothing playing), in its normal window and full screen on a
# 1920x1080 screen. Split into the GUI thread (the frames and their repaints),
# the engine's threads (SDL's mixing thread and the decoders) and Qt's helper
# threads; the X server's share is its own column. Each row is the median of
# several samples, with their lowest and highest, and the load average of the
# machine when the row was taken (other work on the machine inflates them).
#
# In the same X server, the same run, two floors from bench_qt_floor: a bare
# Qt widget on the same 20 ms timer showing the frame rate as velora20 works
# it out ("text", the still picture), and the same drawing 700 cached dot
# pictures every frame ("sprites", the playing picture), with no scene and no
# items. The last lines give velora20's total over the floor's, as the ratio of
# the medians and the range the samples allow.
#
# With VELORA_BASELINE_BINARY=<another velora20> (an earlier build), that
# program's rows are taken in the same run and the last lines give this
# build's total over the baseline's; VELORA_BASELINE_MAX=<ratio> makes a
# playing ratio of medians above it a failure. The two programs take turns,
# VELORA_BASELINE_ROUNDS times (default 2), the one that went second going
# first in the next round, and each row pools its samples over the rounds:
# a machine whose load drifts during the run then weighs on both alike.
#
# Processor time is read from each thread's schedstat, in nanoseconds; the
# tick counts of /proc/<pid>/stat are too coarse for 3 s samples.
#
# Usage: VELORA_BINARY_DIR=<build> bench/cpu_share.sh [samples per row, default 5] [seconds a sample, default 3]
# Needs Xvfb, xdotool, ImageMagick and ffmpeg, like the end-to-end tests.
source "$(dirname "$0")/../tests/e2e/lib.sh"
fail() { echo "FAILED: $*" >&2; exit 1; }

samples="${1:-5}"
seconds="${2:-3}"
[[ "$samples" =~ ^[1-9][0-9]*$ && "$seconds" =~ ^[0-9]+(\.[0-9]+)?$ ]] || fail "usage: cpu_share.sh [samples] [seconds]"
# The demo song, three times over (90 s): the playing rows, with the
# sampling's own overhead on a loaded machine, must end before it does.
(( $(echo "$samples * $seconds <= 45" | bc) )) || fail "samples x seconds must be at most 45 (the song lasts 90 s)"
song=$(make_long_song)

start_xvfb 1920x1080
cd "$WORK"
# Nanoseconds on a processor of one thread, from its schedstat; a thread
# that has ended counts 0.
cpu_ns() {
    local ns rest
    read -r ns rest <"$1" 2>/dev/null || { echo 0; return 0; }
    echo "$ns"
}
# The same summed over the threads of a process.
process_ns() {
    local task sum=0
    for task in /proc/$1/task/*; do sum=$((sum + $(cpu_ns "$task/schedstat"))); done
    echo "$sum"
}
thread_kind() {
    local tid=$1 name
    name=$(cat "/proc/$APP_PID/task/$tid/comm" 2>/dev/null || echo gone)
    if [ "$tid" = "$APP_PID" ]; then echo gui
    elif [[ "$name" == SDL* ]]; then echo engine
    elif [[ "$name" == Q* || "$name" == "Thread (pooled)" || "$name" == gmain || "$name" == gdbus ]]; then echo qt
    else echo engine  # the decoders are unnamed std::threads
    fi
}

# One sample: prints "gui engine qt total xvfb" in % of one core.
sample() {
    local task tid
    declare -A before=() after=()
    for task in /proc/$APP_PID/task/*; do before[${task##*/}]=$(cpu_ns "$task/schedstat"); done
    local x0 x1 start elapsed
    x0=$(process_ns "$XVFB_PID")
    start=$(date +%s.%N)
    sleep "$seconds"
    for task in /proc/$APP_PID/task/*; do after[${task##*/}]=$(cpu_ns "$task/schedstat"); done
    x1=$(process_ns "$XVFB_PID")
    elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
    kill -0 "$APP_PID" 2>/dev/null || fail "velora20 died while sampled"
    declare -A share=([gui]=0 [engine]=0 [qt]=0)
    for tid in "${!after[@]}"; do
        local kind
        kind=$(thread_kind "$tid")
        share[$kind]=$(( ${share[$kind]} + ${after[$tid]} - ${before[$tid]:-0} ))
    done
    awk -v g="${share[gui]}" -v e="${share[engine]}" -v q="${share[qt]}" -v x=$((x1 - x0)) -v s="$elapsed" \
        'BEGIN { f = 100 / 1e9 / s; printf "%.2f %.2f %.2f %.2f %.2f\n", g*f, e*f, q*f, (g+e+q)*f, x*f }'
}

# Non-zero bytes the device received in the next half second (silence is all
# zero bytes).
sound_now() {
    local at
    at=$(stat -c %s "$heard")
    sleep 0.5
    tail -c +$((at + 1)) "$heard" | tr -d '\0' | wc -c
}
expect_sound() {
    local loud
    loud=$(sound_now)
    [ "$loud" -gt 10000 ] || { cat "$WORK/app.log" >&2; fail "$1: the song is not playing ($loud non-zero bytes in 0.5 s)"; }
}
# Waits up to 3 s for the device to hear only silence.
expect_silence() {
    local loud
    for _ in 1 2 3 4 5 6; do
        loud=$(sound_now)
        [ "$loud" -eq 0 ] && return 0
    done
    fail "$1: the device still hears sound ($loud non-zero bytes in 0.5 s)"
}

# Samples a row, "size state": its samples join those it had in earlier
# rounds, and the load average when they were taken joins its loads.
row() {
    local key="$1 $2" i
    grep -qxF "$key" "$WORK/rows" 2>/dev/null || echo "$key" >>"$WORK/rows"
    cut -d' ' -f1 /proc/loadavg >>"$WORK/load.$1-$2"
    for ((i = 0; i < samples; ++i)); do sample; done >>"$WORK/samples.$1-$2"
}

# Prints each row with the medians and ranges of its columns and the highest
# load seen while it was sampled; writes the totals the ratios are taken from.
report_rows() {
    local size state
    : >"$WORK/totals"
    while read -r size state; do
        awk -v size="$size" -v state="$state" -v load="$(sort -n "$WORK/load.$size-$state" | tail -1)" '
            { for (c = 1; c <= 5; ++c) v[c, NR] = $c }
            END {
                n = NR
                printf "%-12s %-8s", size, state
                for (c = 1; c <= 5; ++c) {
                    for (i = 1; i <= n; ++i) a[i] = v[c, i]
                    for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j-1] > a[j]; --j) { t = a[j]; a[j] = a[j-1]; a[j-1] = t }
                    printf "  %5.2f [%5.2f-%5.2f]", a[int((n + 1) / 2)], a[1], a[n]
                }
                printf "  %5s\n", load
            }' "$WORK/samples.$size-$state"
        # The total column's median, lowest and highest, for the ratios.
        sort -n -k4 "$WORK/samples.$size-$state" | awk -v key="$size-$state" '
            { t[NR] = $4 } END { print key, t[int((NR + 1) / 2)], t[1], t[NR] }' >>"$WORK/totals"
    done <"$WORK/rows"
}

press() { xdotool windowfocus --sync "$window"; xdotool key --window "$window" "$1"; sleep 1; }

# One run of a program ($2, velora20 by default) at one size: playing,
# paused, stopped. Its rows are named "$3$1" ($3 is a prefix for a baseline).
run_size() {
    local size=$1 program=${2:-$BIN/velora20} prefix=${3:-}
    heard="$WORK/heard-$size.raw"
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$heard" start_app "$program" "$song"
    window=$(wait_window ".*Velora")
    sleep 1
    if [ "$size" = full ]; then
        # Without a window manager nobody acts on the full-screen request:
        # the script gives the window the whole screen as one would.
        press F11
        xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 1920 1080
        sleep 1
        eval "$(xdotool getwindowgeometry --shell "$window")"
        [ "$WIDTH" = 1920 ] && [ "$HEIGHT" = 1080 ] || fail "full screen: the window is ${WIDTH}x${HEIGHT}, not 1920x1080"
    fi
    xdotool mousemove 0 0
    expect_sound "$size, playing"
    row "$prefix$size" playing
    expect_sound "$size, after the playing row (sample fewer seconds)"
    import -window root "$ARTEFACTS/cpu-share-$prefix$size-playing.png"
    press space
    expect_silence "$size, paused"
    row "$prefix$size" paused
    expect_silence "$size, after the paused row"
    press s
    expect_silence "$size, stopped"
    row "$prefix$size" stopped
    close_window "$window"
    wait_exit
    [ "$EXIT_CODE" = 0 ] || fail "velora20 exited with $EXIT_CODE"
}

# One floor program, sampled as velora20 is.
run_floor() {
    start_app "$BIN/bench/bench_qt_floor" "$1"
    window=$(wait_window "Qt floor")
    sleep 1
    row qt-floor "$1"
    close_window "$window"
    wait_exit
    [ "$EXIT_CODE" = 0 ] || fail "bench_qt_floor exited with $EXIT_CODE"
}

# "velora20's total over the floor's: median ratio [lowest-highest]"
ratio() {
    awk -v a="$1" -v b="$2" -v what="$3" '
        $1 == a { am = $2; al = $3; ah = $4 } $1 == b { bm = $2; bl = $3; bh = $4 }
        END {
            if (bm <= 0 || bl <= 0) { printf "%-44s  floor too small to divide by\n", what; exit }
            printf "%-44s  %5.2f [%5.2f-%5.2f]\n", what, am / bm, al / bh, ah / bl
        }' "$WORK/totals"
}

baseline="${VELORA_BASELINE_BINARY:-}"
rounds=1
if [ -n "$baseline" ]; then
    [ -x "$baseline" ] || fail "VELORA_BASELINE_BINARY: $baseline is not a program"
    rounds="${VELORA_BASELINE_ROUNDS:-2}"
    [[ "$rounds" =~ ^[1-9][0-9]*$ ]] || fail "VELORA_BASELINE_ROUNDS must be a whole number above 0"
fi
for ((round = 1; round <= rounds; ++round)); do
    for size in normal full; do
        if [ -z "$baseline" ]; then
            run_size "$size"
        elif ((round % 2)); then
            run_size "$size"
            run_size "$size" "$baseline" base-
        else
            run_size "$size" "$baseline" base-
            run_size "$size"
        fi
    done
done
run_floor text
run_floor sprites

echo "% of one core: median [lowest-highest] of the samples of $seconds s, $samples a row in each round ($rounds for velora20's rows, 1 for the floor's); load = highest 1-minute load average"
printf "%-12s %-8s  %-19s  %-19s  %-19s  %-19s  %-19s  %5s\n" window state "GUI thread" engine "Qt threads" \
    "velora20 total" "X server" load
report_rows
echo
echo "velora20 total / floor total: ratio of the medians [lowest-highest]"
ratio normal-playing qt-floor-sprites "normal window, playing / sprites"
ratio full-playing qt-floor-sprites "full screen, playing / sprites"
ratio normal-paused qt-floor-text "normal window, paused / text"
ratio normal-stopped qt-floor-text "normal window, stopped / text"
if [ -n "$baseline" ]; then
    echo
    echo "velora20 total / baseline's total: ratio of the medians [lowest-highest]"
    ratio normal-playing base-normal-playing "normal window, playing / baseline"
    ratio full-playing base-full-playing "full screen, playing / baseline"
    ratio normal-paused base-normal-paused "normal window, paused / baseline"
    ratio normal-stopped base-normal-stopped "normal window, stopped / baseline"
    if [ -n "${VELORA_BASELINE_MAX:-}" ]; then
        for size in normal full; do
            awk -v a="$size-playing" -v b="base-$size-playing" -v max="$VELORA_BASELINE_MAX" '
                $1 == a { am = $2 } $1 == b { bm = $2 }
                END { exit !(bm > 0 && am / bm <= max) }' "$WORK/totals" \
                || fail "$size, playing: more than $VELORA_BASELINE_MAX of the baseline's total"
        done
    fi
fi
