#!/bin/sh
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each for a bounded time from the committed seeds. Exits 1 when a target reports a finding.
#
#   scripts/fuzz.sh [SECONDS [JOBS]]
#
# SECONDS (default 120) per target; JOBS (default 1) fuzzing processes per target, which share
# one working corpus. New inputs collect in OUT (default a new temporary directory, printed),
# and so do the inputs of findings (crash-*, timeout-*, oom-*): run a target on one of them to
# see its report again (ASAN_OPTIONS=detect_leaks=0 build-fuzz/tests/fuzz/ostrevan-fuzz-NAME FILE).
# BUILD names the build directory (default build-fuzz), TARGETS the targets to run (default
# "command book pgn").
set -eu

seconds=${1:-120}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-fuzz}
out=${OUT:-$(mktemp -d -t ostrevan-fuzz.XXXXXX)}

# clang and its fuzzer and sanitizer run-time libraries.
sh "$root/scripts/require.sh" clang libclang-rt-14-dev
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DOSTREVAN_FUZZ=ON -DOSTREVAN_TESTS=OFF -DOSTREVAN_BENCHMARKS=OFF -DOSTREVAN_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target ostrevan-fuzz-command ostrevan-fuzz-book ostrevan-fuzz-pgn egbbdll >/dev/null

# The engine starts where it finds its default book and bitbase directory, so that sessions reach
# book moves and bitbase probes without naming them.
mkdir -p "$out"
ln -sfn "$build/egbb" "$out/egbb"
[ -f /usr/share/games/gnuchess/book.bin ] && ln -sf /usr/share/games/gnuchess/book.bin "$out/performance.bin"

# A malformed command ends the engine with its allocations still held, which the harness counts
# as an accepted end: leaks are not findings. UndefinedBehaviorSanitizer stops at its first report.
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The largest "Hash" is a 4 GB table: the limits leave room for it.
limits="-rss_limit_mb=6144 -malloc_limit_mb=4608 -timeout=30"

status=0
for target in ${TARGETS:-command book pgn}; do
    mkdir -p "$out/$target"
    dictionary=""
    [ -f "$root/tests/fuzz/$target.dict" ] && dictionary="-dict=$root/tests/fuzz/$target.dict"
    parallel=""
    [ "$jobs" -gt 1 ] && parallel="-jobs=$jobs -workers=$jobs"
    echo "fuzzing $target for $seconds s with $jobs job(s)"
    # Standard output carries the engine's replies, which nobody reads here.
    if ! (cd "$out" && "$build/tests/fuzz/ostrevan-fuzz-$target" $limits $dictionary $parallel -close_fd_mask=1 \
        -max_len=4096 -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$out/" "$out/$target" "$root/tests/fuzz/corpus/$target" >"$out/$target.log" 2>&1); then
        status=1
    fi
    # Several jobs each write a log of their own, which the fuzzer has copied into its own.
    rm -f "$out"/fuzz-*.log
    awk -v target="$target" '/^stat::number_of_executed_units/ { runs += $2 } /^stat::slowest_unit_time_sec/ { if ($2 > slow) slow = $2 }
        END { print target ": " runs + 0 " executions, slowest input " slow + 0 " s" }' "$out/$target.log"
    if ls "$out"/crash-* "$out"/timeout-* "$out"/oom-* "$out"/leak-* >/dev/null 2>&1; then
        status=1
    fi
done
ls "$out"/crash-* "$out"/timeout-* "$out"/oom-* 2>/dev/null && echo "findings above; logs in $out" >&2
echo "corpus and logs in $out"
exit $status
