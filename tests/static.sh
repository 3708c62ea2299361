#!/usr/bin/env bash
# Checks the static engine of a build: it needs no shared library (no program interpreter, no
# library named), and started in the build directory it answers as the engine does there, loading
# the bitbase library of ./egbb/ (a separate file) and searching.
#
#   tests/static.sh BUILD_DIRECTORY [EMULATOR]
#
# EMULATOR runs it where it is built for another processor (qemu-aarch64).
set -euo pipefail

build=$(realpath "${1:?usage: tests/static.sh BUILD_DIRECTORY [EMULATOR]}")
emulator=${2:-}
engine=$build/ostrevan-static
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

headers=$(readelf -l -d "$engine")
grep -q "Requesting program interpreter" <<<"$headers" && fail "ostrevan-static names a program interpreter"
grep -q "(NEEDED)" <<<"$headers" && fail "ostrevan-static needs shared libraries: $(grep "(NEEDED)" <<<"$headers")"

output=$(cd "$build" && { echo uci; echo position fen 8/8/8/4k3/8/8/8/KQ6 w - - 0 1; echo go depth 8; sleep 2; echo quit; } |
         timeout 60 $emulator "$engine" 2>&1) || fail "ostrevan-static ended with status $?"
for line in "info string endgame bitbases loaded" uciok; do
    grep -qx "$line" <<<"$output" || fail "ostrevan-static did not say \"$line\""
done
grep -q " bbhits [1-9]" <<<"$output" || fail "the bitbases gave ostrevan-static no value in a search"
grep -q "^bestmove b1" <<<"$output" || fail "ostrevan-static did not answer the search with a queen move"

if [ "$failures" -gt 0 ]; then
    sed 's/^/engine: /' <<<"$output"
    exit 1
fi
echo "static engine check passed"
