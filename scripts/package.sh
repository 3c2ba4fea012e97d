#!/usr/bin/env bash
# Builds the Debian package velora_<version>_<arch>.deb with CPack, in
# build-package/ (a release build without tests). Installs nothing on this
# machine beyond the build dependencies of scripts/setup.sh.
# Usage: scripts/package.sh [output-dir]   (default: build-package/)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build-package}"
bash scripts/setup.sh build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DVELORA_BUILD_TESTS=OFF -DVELORA_BUILD_BENCH=OFF
(cd build-package && cpack -G DEB >/dev/null)
mkdir -p "$out"
deb=$(ls build-package/velora_*.deb)
[ "$(realpath "$out")" = "$(realpath build-package)" ] || cp "$deb" "$out/"
echo "$out/$(basename "$deb")"
