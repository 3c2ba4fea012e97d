#!/usr/bin/env bash
# bench_level on real music from Debian packages, installed here when missing:
# rock songs with drums (fretsonfire-songs-*: each song's backing and lead
# guitar stems mixed into the full song), orchestral and acoustic pieces
# (wesnoth-1.16-music), and made here: rock songs and pieces 20 dB quieter, silence,
# and white noise at -60 dBFS RMS.
#
# Usage: VELORA_BINARY_DIR=<build> bench/level.sh
set -euo pipefail
BIN=${VELORA_BINARY_DIR:-build}
packages=(fretsonfire-songs-sectoid fretsonfire-songs-muldjord wesnoth-1.16-music)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
songs=/usr/share/games/fretsonfire/data/songs
music=/usr/share/games/wesnoth/1.16/data/core/music
args=()
i=0
for dir in "$songs"/sectoid/*/ "$songs"/muldjord/*/; do
    [[ -f ${dir}song.ogg && -f ${dir}guitar.ogg ]] || continue
    name=$(basename "$dir" | tr ' ' _)
    full=$work/$name.wav
    ffmpeg -loglevel error -i "${dir}song.ogg" -i "${dir}guitar.ogg" \
        -filter_complex amix=inputs=2:normalize=0 -c:a pcm_f32le "$full"
    args+=(loud "$full")
    # Four songs are enough for the level pairs.
    if ((i++ < 4)); then
        ffmpeg -loglevel error -i "$full" -af volume=-20dB -c:a pcm_f32le "$work/$name-20dB.wav"
        args+=(pair "$full" "$work/$name-20dB.wav")
    fi
done
# underground and sad are the package's quietest pieces (-20.5 and -18.9 LUFS
# integrated, by ffmpeg's ebur128), as recorded.
for piece in silvan_sanctuary elvish-theme nunc_dimittis underground sad; do
    args+=(quiet "$music/$piece.ogg")
done
# The same pieces as a quiet recording would hold them.
for piece in silvan_sanctuary elvish-theme; do
    ffmpeg -loglevel error -i "$music/$piece.ogg" -af volume=-20dB -c:a pcm_f32le "$work/$piece-20dB.wav"
    args+=(quiet "$work/$piece-20dB.wav")
done
ffmpeg -loglevel error -f lavfi -i anullsrc=r=48000:cl=stereo -t 30 -c:a pcm_f32le "$work/silence.wav"
# Uniform white noise of peak a has RMS a / sqrt(3): -60 dBFS RMS is a = 0.001732.
ffmpeg -loglevel error -f lavfi -i anoisesrc=r=48000:color=white:amplitude=0.001732:seed=1 -t 30 \
    -c:a pcm_f32le "$work/hiss.wav"
args+=(still "$work/silence.wav" still "$work/hiss.wav")
"$BIN/bench/bench_level" "${args[@]}"
