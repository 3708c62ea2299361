#!/usr/bin/env bash
# Checks that the engine's modules include one another one way only, and fails when they do not:
# the front end, the win/draw/loss model of its reports, search control, the parallel search and
# the search sit above one another in that order, each including only headers of the layers below
# it, and the modules under the search (evaluation, tables, board) include one another without a
# loop. A module is a source file with
# its header (src/name.cpp and src/name.h); what it includes is what either of them includes.
# With --graph it also lists every module's includes, one module a line, from the top.
#
#   scripts/layers.sh [--graph] [SOURCE-DIRECTORY]
set -euo pipefail

graph=false
if [ "${1-}" = --graph ]; then
    graph=true
    shift
fi
src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}

# The layers from the top; every module not named here lies under the last one.
stack=(main uci wdl startsearch threadsearch search)

rank() {
    local i
    for i in "${!stack[@]}"; do
        if [ "${stack[$i]}" = "$1" ]; then
            echo $((${#stack[@]} - i))
            return
        fi
    done
    echo 0
}

# "module included" pairs, each module's own header left out.
includes() {
    local file module
    for file in "$src"/*.cpp "$src"/*.h; do
        module=$(basename "${file%.*}")
        sed -n 's/^#include "\([^"]*\)\.h".*/\1/p' "$file" | while read -r included; do
            [ "$included" != "$module" ] && echo "$module $included"
        done
    done | sort -u
}

pairs=$(includes)
failures=0
while read -r module included; do
    [ -n "$module" ] || continue
    from=$(rank "$module") to=$(rank "$included")
    if [ "$to" -gt 0 ] && [ "$to" -ge "$from" ]; then
        echo "layers: $module includes $included.h, which lies above it or beside it" >&2
        failures=$((failures + 1))
    fi
done <<<"$pairs"
if ! tsort <<<"$pairs" >/dev/null 2>"${TMPDIR:-/tmp}/layers.$$"; then
    sed 's/^/layers: /' "${TMPDIR:-/tmp}/layers.$$" >&2
    failures=$((failures + 1))
fi
rm -f "${TMPDIR:-/tmp}/layers.$$"

if $graph; then
    # Modules in an order in which each comes before everything it includes.
    for module in $( (tsort <<<"$pairs" 2>/dev/null || true; for f in "$src"/*.cpp "$src"/*.h; do basename "${f%.*}"; done) | awk '!seen[$0]++'); do
        echo "$module: $(awk -v m="$module" '$1 == m { printf "%s%s", sep, $2; sep = " " }' <<<"$pairs")"
    done
fi
[ "$failures" -eq 0 ]
