#!/bin/bash
# Builds the tests that need no widgets with AddressSanitizer and
# UndefinedBehaviorSanitizer in a tree of their own and runs them; any
# sanitizer report fails the step. Tests labelled "widget" are left out, and
# only the executables the remaining tests run are built (with the libraries
# they link).
#
#   .ci/steps/sanitize.sh [main build folder]
#   TLM_SANITIZE_BUILD_DIR  the sanitizer tree (default: <main build>-sanitize)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
main_build=$(realpath -m "${1:-$here/build}")
build=${TLM_SANITIZE_BUILD_DIR:-$main_build-sanitize}
exclude=widget

started=$SECONDS
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTLM_SANITIZE=ON \
    -DTLM_BUILD_BENCH=OFF >/dev/null

# The build outputs that the selected tests start, named as the build tool
# names them. A test whose program is not built yet is listed without a
# command; its program is the target of the test's own name.
ninja -C "$build" -t targets all | cut -d: -f1 >"$build/outputs.txt"
mapfile -t outputs < <(cd "$build" && ctest --show-only=json-v1 -LE "$exclude" | python3 -c '
import json, os, sys
build = os.path.realpath(sys.argv[1])
with open(sys.argv[2]) as f:
    known = set(line.strip() for line in f)
seen = set()
def want(output):
    if output in known and output not in seen:
        seen.add(output)
        print(output)
for test in json.load(sys.stdin).get("tests", []):
    command = test.get("command")
    if not command:
        want(test["name"])
        continue
    for arg in command:
        if os.path.isabs(arg):
            want(os.path.relpath(os.path.realpath(arg), build))
' "$build" "$build/outputs.txt")
if [ ${#outputs[@]} -eq 0 ]; then
    echo "sanitize: no tests selected" >&2
    exit 1
fi
cmake --build "$build" -j "$(nproc)" --target "${outputs[@]}"
echo "sanitize: built ${#outputs[@]} test executables in $((SECONDS - started)) s"

# Every report is fatal, leaks included; UndefinedBehaviorSanitizer is
# already built not to recover.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$here/.ci/steps/lsan.supp
export QT_QPA_PLATFORM=offscreen
tests_started=$SECONDS
cd "$build"
# With the sentinel home of test.sh, when there is one.
/usr/bin/python3 "$here/tests/home/sentinel.py" run ctest --output-on-failure -j "$(nproc)" -LE "$exclude"
echo "sanitize: tests ran in $((SECONDS - tests_started)) s"
