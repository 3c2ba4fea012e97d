#!/usr/bin/env bash
# Makes small seed files for the fuzz harnesses: every format the engine
# opens in <dir>/open/* for fuzz_open and <dir>/play/* for fuzz_play;
# playlists naming each other in <dir>/playlist/* (four texts split at NUL
# bytes: a.m3u, b.m3u8, c.pls, sub/d.m3u); stored settings in
# <dir>/settings/*.
# A harness takes its first byte as the file's extension (see
# tests/fuzz/common.h); fuzz_play reads seven bytes of calls before that.
# Usage: scripts/fuzz_seeds.sh <dir>
set -euo pipefail
dir="${1:?usage: scripts/fuzz_seeds.sh <dir>}"
mkdir -p "$dir/open" "$dir/play" "$dir/playlist" "$dir/settings" "$dir/tmp"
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

printf '#EXTM3U\n#EXTINF:1,x\n1.wav\nb.m3u8\nsub\n\0sub/2 caf\xe9.mp3\nc.pls\n\0[playlist]\nFile2=a.m3u\nFile1=file://%s/1.wav\n\0up/a.m3u\n../1.wav\nfile://otherhost/x\n' \
    '/tmp' >"$dir/playlist/nested"
printf 'sub/d.m3u\r\n\xef\xbb\xbf1.wav\r\nfile:///tmp/%%E9\r\nhttp://radio.example/x\n' >"$dir/playlist/crlf"
cat >"$dir/settings/whole.ini" <<'INI'
[parameters]
bass_amplifier=2.5
kick_segment=3
[presets]
parameters=2
colours=1
[sound]
volume=0.5
[queue]
repeat=all
shuffle=true
[files]
last_folder=/tmp
INI
printf '[parameters]\nbass_amplifier=1e309\nkick_segment=-4\n[presets]\nparameters=nan\n[sound]\nvolume=2\n' \
    >"$dir/settings/bad.ini"
ls "$dir/open" | wc -l
