#!/usr/bin/env bash
# `cmake --install` into a DESTDIR: every file in its place, and each one
# accepted by the tool that reads it on a desktop.
set -euo pipefail
bin="${VELORA_BINARY_DIR:?}"
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR="$dest" cmake --install "$bin" --prefix /usr >/dev/null
root="$dest/usr"
id=org.velora.Velora

expected=(
    bin/velora
    bin/velora20
    share/applications/$id.desktop
    share/metainfo/$id.metainfo.xml
    share/icons/hicolor/scalable/apps/$id.svg
    share/icons/hicolor/48x48/apps/$id.png
    share/icons/hicolor/128x128/apps/$id.png
    share/icons/hicolor/256x256/apps/$id.png
    share/man/man1/velora.1.gz
    share/man/man1/velora20.1.gz
    share/doc/velora/copyright
    share/doc/velora/changelog.gz
)
for f in "${expected[@]}"; do
    [ -e "$root/$f" ] || fail "missing $f"
done
for p in velora velora20; do
    [ -x "$root/bin/$p" ] || fail "bin/$p is not executable"
    # An installed program must find its libraries where the system keeps them.
    if readelf -d "$root/bin/$p" | grep -qE 'RPATH|RUNPATH'; then
        fail "bin/$p carries a run path: $(readelf -d "$root/bin/$p" | grep -E 'RPATH|RUNPATH')"
    fi
done

# Each PNG has the size its folder names, drawn from the SVG (not blank).
for size in 48 128 256; do
    png="$root/share/icons/hicolor/${size}x${size}/apps/$id.png"
    got=$(identify -format '%wx%h' "$png")
    [ "$got" = "${size}x${size}" ] || fail "$png is $got"
    colours=$(identify -format '%k' "$png")
    [ "$colours" -gt 8 ] || fail "$png has only $colours colours"
done

desktop="$root/share/applications/$id.desktop"
echo "desktop-file-validate:"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=velora %F' "$desktop" || fail "Exec line"
grep -qx "Icon=$id" "$desktop" || fail "Icon line"
grep -qx 'GenericName=Music Visualizer' "$desktop" || fail "GenericName"
grep -qx 'Categories=AudioVideo;Audio;Player;' "$desktop" || fail "Categories"
mime=$(sed -n 's/^MimeType=//p' "$desktop")
[ -n "$mime" ] || fail "no MimeType list"
# Every type must be one the shared MIME database knows, or a file manager
# never offers Velora for it.
IFS=';' read -ra types <<<"$mime"
for t in "${types[@]}"; do
    grep -qx "$t" /usr/share/mime/types || grep -q "^$t " /usr/share/mime/aliases \
        || fail "MIME type $t is unknown to the shared MIME database"
done
for t in audio/mpeg audio/flac audio/ogg audio/x-mpegurl audio/mpegurl audio/x-scpls; do
    [[ ";$mime" == *";$t;"* ]] || fail "MimeType lacks $t"
done
[[ ";$mime" != *";inode/directory;"* ]] || fail "MimeType offers Velora for every folder"

metainfo="$root/share/metainfo/$id.metainfo.xml"
echo "appstreamcli validate --no-net:"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$bin/CMakeCache.txt")
grep -q "<release version=\"$version\"" "$metainfo" || fail "no release entry for $version"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "launchable"
for t in "${types[@]}"; do
    grep -q "<mediatype>$t</mediatype>" "$metainfo" || fail "metainfo does not provide $t"
done

# The man page renders without a groff warning, with every section a reader
# looks for; velora20's page is velora's.
man_dir="$root/share/man"
page=$(MANWIDTH=80 man --warnings -l "$man_dir/man1/velora.1.gz" 2>"$dest/man.err")
[ ! -s "$dest/man.err" ] || fail "man warnings: $(cat "$dest/man.err")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS ENVIRONMENT FILES "EXIT STATUS"; do
    grep -qx "$section" <<<"$page" || fail "man page lacks $section"
done
for word in --new-instance --listen --settings --help --version SDL_AUDIODRIVER Velora/Velora.ini "Shift+Left"; do
    grep -qF -- "$word" <<<"$page" || fail "man page does not mention $word"
done
[ "$(readlink "$man_dir/man1/velora20.1.gz")" = velora.1.gz ] || fail "velora20.1.gz is not a link to velora.1.gz"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
