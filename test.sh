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
# Every test runs in a home of its own (tests/home/test-home.sh). ctest itself
# runs with HOME at a sentinel that holds what a user keeps there (received
# files, a profile, settings, a cache) and no XDG or data folder set, so a
# test ignoring its own home hits the sentinel, never the home of whoever
# runs this; the suite's last test fails if anything there changed.
TLM_SENTINEL_HOME=$(realpath -m "$build")/sentinel-home
export TLM_SENTINEL_HOME
/usr/bin/python3 "$here/tests/home/sentinel.py" plant "$TLM_SENTINEL_HOME"
cd "$build"
/usr/bin/python3 "$here/tests/home/sentinel.py" run ctest --output-on-failure -j "$(nproc)" "$@"
for extra in "$here"/.ci/steps/*.sh; do
    [ -e "$extra" ] || continue
    bash "$extra" "$build"
done
