#!/usr/bin/env bash
# Makes small seed files of every format the engine opens, for the fuzz
# harnesses: <dir>/open/* for fuzz_open and <dir>/play/* for fuzz_play.
# A harness takes its first byte as the file's extension (see
# tests/fuzz/common.h); fuzz_play reads seven bytes of calls before that.
# Usage: scripts/fuzz_seeds.sh <dir>
set -euo pipefail
dir="${1:?usage: scripts/fuzz_seeds.sh <dir>}"
mkdir -p "$dir/open" "$dir/play" "$dir/tmp"
tmp="$dir/tmp"

# index in the harness's extension table, name, ffmpeg output arguments
seeds=(
    "0 s16.wav -ar 8000 -ac 1 -c:a pcm_s16le"
    "0 f32.wav -ar 44100 -ac 2 -c:a pcm_f32le"
    "0 u8.wav -ar 11025 -ac 6 -c:a pcm_u8"
    "1 a.mp3 -ar 22050 -ac 1 -c:a libmp3lame -b:a 32k"
    "2 a.flac -ar 16000 -ac 2 -c:a flac"
    "3 a.ogg -ar 22050 -ac 1 -c:a libvorbis -q:a 0"
    "4 a.opus -ar 48000 -ac 1 -c:a libopus -b:a 16k"
    "5 a.m4a -ar 22050 -ac 1 -c:a aac -b:a 24k"
    "6 a.aac -ar 22050 -ac 1 -c:a aac -b:a 24k -f adts"
)
for seed in "${seeds[@]}"; do
    read -r index name args <<<"$seed"
    # A tenth of a second of a chirp: small, and not silence.
    # shellcheck disable=SC2086
    ffmpeg -v error -y -f lavfi -i "aevalsrc=0.5*sin(2*PI*(200+4000*t)*t):d=0.1" $args "$tmp/$name"
    { printf "\\x$(printf %02x "$index")"; cat "$tmp/$name"; } >"$dir/open/$name"
    # Calls: play unpaused, spectra of 1024/4096 values on channel 0 with two
    # windows, a pause; then the file.
    { printf '\x00\x0a\x03\x0c\x85\x02\x01'; cat "$dir/open/$name"; } >"$dir/play/$name"
done
rm -rf "$tmp"
ls "$dir/open" | wc -l
