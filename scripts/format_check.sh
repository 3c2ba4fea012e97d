#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what .clang-format
# makes of it; prints the files and the changes it wants.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --packages >/dev/null
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "FAILED: run clang-format -i on the files above" >&2
    exit 1
fi
