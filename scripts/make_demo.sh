#!/usr/bin/env bash
# Makes the demo track: thirty seconds of a generated beat at 120 bpm in A minor
# (Am F C G), with something for every part of the visualiser:
#   kick drum  on every beat, a pitch drop from ~145 Hz to 55 Hz (the kick bins, ~100 Hz)
#   bass line  eighth notes on the chord roots, 87..131 Hz plus overtones (bass ring)
#   chords     off-beat stabs of triads between 880 and 1570 Hz (guitar ring)
#   hi-hats    white noise band-passed to 5.3..7 kHz, on every eighth (high ring)
# Usage: scripts/make_demo.sh [output.mp3]   (default demo/demo-beat.mp3)
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-demo/demo-beat.mp3}"
mkdir -p "$(dirname "$out")"

rate=48000
seconds=30
# Bar index 0..3 within the four-bar loop (one bar = two seconds).
bar='mod(floor(t/2),4)'
pick() { echo "if(eq($bar,0),$1,if(eq($bar,1),$2,if(eq($bar,2),$3,$4)))"; }

# Time since the last beat (0.5 s) and since the last eighth (0.25 s).
beat='mod(t,0.5)'
eighth='mod(t,0.25)'

kick="0.9*sin(2*PI*(55*$beat+90*(1-exp(-20*$beat))/20))*exp(-9*$beat)"

root=$(pick 110 87.31 130.81 98)
bass="(0.45*sin(2*PI*$root*t)+0.2*sin(4*PI*$root*t)+0.08*sin(6*PI*$root*t))*(0.35+0.65*exp(-7*$eighth))"

n1=$(pick 880 880 1046.5 987.77)
n2=$(pick 1046.5 1046.5 1318.5 1174.66)
n3=$(pick 1318.5 1396.91 1567.98 1567.98)
# Stabs on the off-beats: silent for the first quarter second of each beat.
stab="gte($beat,0.25)*exp(-10*($beat-0.25))"
chords="0.12*(sin(2*PI*$n1*t)+sin(2*PI*$n2*t)+sin(2*PI*$n3*t))*$stab"

hat_envelope="exp(-45*$eighth)"

tmp="$out.tmp.mp3"
ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "aevalsrc=exprs='$kick':s=$rate:d=$seconds" \
    -f lavfi -i "aevalsrc=exprs='$bass':s=$rate:d=$seconds" \
    -f lavfi -i "aevalsrc=exprs='$chords':s=$rate:d=$seconds" \
    -f lavfi -i "anoisesrc=color=white:amplitude=0.9:sample_rate=$rate:duration=$seconds:seed=7" \
    -f lavfi -i "aevalsrc=exprs='$hat_envelope':s=$rate:d=$seconds" \
    -filter_complex "
        [3]highpass=f=5300:poles=2,highpass=f=5300:poles=2,lowpass=f=7000:poles=2,lowpass=f=7000:poles=2[noise];
        [noise][4]amultiply[hats];
        [0][1][2][hats]amix=inputs=4:weights=1 1 1 0.8:normalize=0,
        alimiter=limit=0.95,aformat=channel_layouts=stereo[out]" \
    -map "[out]" -c:a libmp3lame -b:a 192k -ar $rate "$tmp"
mv -f "$tmp" "$out"
echo "$out"
