#!/usr/bin/env bash
# The recordings bench_look's kick table is made from, installed from Debian
# and converted to mono 32-bit float raw files at 48 kHz (the engine's offline
# rate), so that the benchmark mixes them without a decoder of its own:
#   DIR/music/tune-N.raw, DIR/music/test-N.raw  guitar stems, no drums: the
#       sectoid songs tune the detector, the muldjord songs test it;
#   DIR/kicks/N.raw                             recorded kick drums of seven kits;
#   DIR/full/N.raw, DIR/full/N-backing.raw      full mixes with drums (the
#       song's backing stem and its guitar stem summed), and the backing stem
#       alone, which bench_kick makes the reference kick track from.
# Usage (as root): bench/kick_data.sh [DIR]   (default /tmp/velora-kick-data)
set -euo pipefail
dir=${1:-/tmp/velora-kick-data}
packages=(hydrogen-drumkits fretsonfire-songs-sectoid fretsonfire-songs-muldjord aubio-tools sox libsox-fmt-all)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

songs=/usr/share/games/fretsonfire/data/songs
kits=/usr/share/hydrogen/data/drumkits
mkdir -p "$dir/music" "$dir/kicks" "$dir/full"
to_raw() { sox "$1" -t raw -e floating-point -b 32 -c 1 -r 48000 "$2" "${@:3}"; }

n=0
for song in "$songs"/sectoid/*/; do
    to_raw "$song/guitar.ogg" "$dir/music/tune-$n.raw"
    n=$((n + 1))
done
n=0
for song in "$songs"/muldjord/*/; do
    to_raw "$song/guitar.ogg" "$dir/music/test-$n.raw"
    sox -m "$song/song.ogg" "$song/guitar.ogg" -t raw -e floating-point -b 32 -c 1 -r 48000 "$dir/full/$n.raw"
    to_raw "$song/song.ogg" "$dir/full/$n-backing.raw"
    n=$((n + 1))
done
n=0
for kick in "ForzeeStereo/Kick-2.wav" "The Black Pearl 1.0/PearlKick-Hard.wav" \
    "The Black Pearl 1.0/PearlKick-Soft.wav" "ElectricEmpireKit/EE_Kick_Hard_1.flac" \
    "ColomboAcousticDrumkit/bassdrum-4mics-br-stereo-normal3.flac" "BJA_Pacific/BD_03.aiff" \
    "Millo-Drums_v.1/bd1.flac" "VariBreaks/VP Kick 1.flac"; do
    to_raw "$kits/$kick" "$dir/kicks/$n.raw"
    n=$((n + 1))
done
echo "kick data in $dir"
