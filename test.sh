#!/bin/bash
# Installs what is missing (Debian 12, as root), builds everything and runs
# every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)

deps/install-missing.sh

build=${TLM_BUILD_DIR:-$here/build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
for extra in "$here"/.ci/steps/*.sh; do
    [ -e "$extra" ] || continue
    bash "$extra" "$build"
done
