#!/usr/bin/env bash
# The Debian package made by CPack from this build: its file list, its
# dependencies (every shared library the programs load is covered), and
# lintian without errors.
set -euo pipefail
bin="${VELORA_BINARY_DIR:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$bin/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" \
    || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/velora_*.deb)
echo "package: $(basename "$deb")"

# The file list, folders left out.
id=org.velora.Velora
expected="./usr/bin/velora
./usr/bin/velora20
./usr/share/applications/$id.desktop
./usr/share/doc/velora/changelog.gz
./usr/share/doc/velora/copyright
./usr/share/icons/hicolor/128x128/apps/$id.png
./usr/share/icons/hicolor/256x256/apps/$id.png
./usr/share/icons/hicolor/48x48/apps/$id.png
./usr/share/icons/hicolor/scalable/apps/$id.svg
./usr/share/man/man1/velora.1.gz
./usr/share/man/man1/velora20.1.gz
./usr/share/metainfo/$id.metainfo.xml"
got=$(dpkg-deb -c "$deb" | grep -v '^d' | awk '{print $6}' | sort)
[ "$got" = "$expected" ] || fail "file list differs:
$(diff <(echo "$expected") <(echo "$got"))"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
dep_names=$(tr ',' '\n' <<<"$depends" | sed 's/(.*//; s/|.*//; s/ //g')
# Every library the programs need comes from a package named in Depends
# (shlibdeps), so apt pulls it in on a fresh system.
dpkg-deb -x "$deb" "$work/root"
ldconfig -p >"$work/libs"
for p in velora velora20; do
    for lib in $(readelf -d "$work/root/usr/bin/$p" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(awk -v l="$lib" '$1 == l && !found {print $NF; found = 1}' "$work/libs")
        [ -n "$path" ] || { fail "$p needs $lib, which is not on this system"; continue; }
        owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")")
        owner=${owner%%:*}
        grep -qx "$owner" <<<"$dep_names" || fail "$p needs $lib from $owner, not in Depends"
    done
done
# Loaded at run time, never linked: the window-system plugins.
grep -qx qt6-qpa-plugins <<<"$dep_names" || fail "Depends lacks qt6-qpa-plugins"
[ "$(dpkg-deb -f "$deb" Recommends)" = qt6-wayland ] || fail "Recommends is not qt6-wayland"

echo "lintian:"
lintian --fail-on error --tag-display-limit 0 --info "$deb" || fail "lintian reports errors"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
