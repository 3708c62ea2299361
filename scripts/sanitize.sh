#!/bin/sh
# Builds and runs the tests under the sanitizers: every test with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the tests that run threads (ctest label "threads") with
# ThreadSanitizer. Any sanitizer report fails its test. Each build has a directory of its own
# (build-asan, build-tsan; the presets of CMakePresets.json). The sanitizer builds run one in 20 of
# the 1,160 Chess960 perft positions (their tests named "Sampled…", tests/CMakeLists.txt): the
# release build runs them all.
#
#   scripts/sanitize.sh [asan] [tsan]      (both when none is named)
#
# JOBS sets the parallel build and test jobs (default: the number of processors).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
kinds=${*:-asan tsan}

# Reports end the process that made them, so an engine started by a test fails that test too.
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

cd "$root"
for kind in $kinds; do
    case $kind in
    asan) selection="" ;;
    tsan) selection="-L threads" ;;
    *) echo "unknown sanitizer build: $kind" >&2; exit 2 ;;
    esac
    cmake --preset "$kind" >/dev/null
    start=$(date +%s)
    cmake --build "build-$kind" -j"$jobs" >/dev/null
    built=$(date +%s)
    ctest --test-dir "build-$kind" --output-on-failure -j"$jobs" $selection
    echo "$kind: build $((built - start)) s, tests $(($(date +%s) - built)) s"
done
