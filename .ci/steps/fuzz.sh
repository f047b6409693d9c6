#!/bin/bash
# Builds the fuzz targets (fuzz/, with clang) and runs each one on its seed
# corpus for a bounded time. Any crash, leak, undefined behaviour, time-out or
# memory blow-up fails the step; the input that caused it is kept under
# <fuzz build>/artifacts/ and the end of the fuzzer's log is printed.
#
#   .ci/steps/fuzz.sh [main build folder]
#   TLM_FUZZ_SECONDS   seconds per target (default 30)
#   TLM_FUZZ_TARGETS   only these targets (space-separated names)
#   TLM_FUZZ_JOBS      targets run at once (default: one per core and free gigabyte)
#   TLM_FUZZ_BUILD_DIR the fuzz build (default: <main build>-fuzz)
#   TLM_FUZZ_CC, TLM_FUZZ_CXX  the compilers (default clang-14, clang++-14)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
main_build=$(realpath -m "${1:-$here/build}")
build=${TLM_FUZZ_BUILD_DIR:-$main_build-fuzz}
seconds=${TLM_FUZZ_SECONDS:-30}
# One target per core, as far as memory allows: a sanitized fuzzer grows to
# several hundred megabytes.
available_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
jobs=${TLM_FUZZ_JOBS:-$(( $(nproc) < available_mb / 1024 ? $(nproc) : available_mb / 1024 ))}
[ "$jobs" -ge 1 ] || jobs=1

started=$SECONDS
CC=${TLM_FUZZ_CC:-clang-14} CXX=${TLM_FUZZ_CXX:-clang++-14} cmake -S "$here/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$(nproc)"
echo "fuzz: built in $((SECONDS - started)) s"

targets=${TLM_FUZZ_TARGETS:-$(cat "$build/targets.txt")}
mkdir -p "$build/artifacts" "$build/logs"
# A sanitizer report is always fatal; the fuzzer itself checks for leaks.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# What the C library itself keeps per thread is not the program's leak.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/.ci/steps/lsan.supp}

run_one() {
    local target=$1
    local name=${target#fuzz_}
    local seeds=$here/fuzz/seeds/$name
    local dict=$here/fuzz/dict/$name.dict
    local corpus=$build/corpus/$name
    if [ ! -d "$seeds" ]; then
        echo "fuzz: $target has no seed corpus at $seeds" >"$build/logs/$target.log"
        return 1
    fi
    # New inputs go to a corpus of this build; the committed seeds stay as
    # they are.
    rm -rf "$corpus"
    mkdir -p "$corpus"
    local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-")
    [ -f "$dict" ] && args+=(-dict="$dict")
    "$build/bin/$target" "${args[@]}" "$corpus" "$seeds" >"$build/logs/$target.log" 2>&1
}

declare -A target_of=()
failed=()
# Waits for whichever running target ends first and reports it.
collect() {
    local pid status=0
    wait -n -p pid || status=$?
    local target=${target_of[$pid]}
    unset "target_of[$pid]"
    if [ "$status" -eq 0 ]; then
        echo "fuzz: $target passed ($(grep -o 'number_of_executed_units: [0-9]*' "$build/logs/$target.log" | grep -o '[0-9]*$') runs)"
    else
        failed+=("$target")
        echo "fuzz: $target FAILED (exit $status); the end of $build/logs/$target.log:"
        tail -n 60 "$build/logs/$target.log"
    fi
}

runs_started=$SECONDS
queue=($targets)
for target in "${queue[@]}"; do
    while [ ${#target_of[@]} -ge "$jobs" ]; do
        collect
    done
    run_one "$target" &
    target_of[$!]=$target
done
while [ ${#target_of[@]} -gt 0 ]; do
    collect
done
echo "fuzz: ran ${#queue[@]} targets for $seconds s each in $((SECONDS - runs_started)) s"

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: failed: ${failed[*]} (inputs in $build/artifacts/)" >&2
    exit 1
fi
