#!/bin/sh
# Compares the speed of two builds of the engine, each a build directory with the tools and the
# benchmarks, OLD first. The two binaries run alternately, old then new, so that a change of the
# machine's load falls on both alike:
#   - ostrevan-bench at depth 8: RUNS searches each, median nodes per second;
#   - ostrevan-perft of the start position at depth 6 and of Kiwipete at depth 5: RUNS each, median
#     leaves per second;
#   - the evaluation benchmark (ostrevan-benchmark-evaluate): RUNS each, median evaluations per second.
# Every figure is followed by the ratio new / old. The script fails when the two builds disagree on
# what they compute: the bench nodes, the perft counts, or the ostrevan-eval output of any position
# in tests/data (its EPD and FEN files).
#
#   scripts/speed-compare.sh OLD_BUILD_DIR NEW_BUILD_DIR
#
# RUNS sets the runs of each binary (default 5); CPU names the processor to pin every run to (as
# taskset -c takes it), so that both binaries run on the same one. WRAP names a command that each
# Linux program runs under (scripts/small-pages.py: the table on small pages, as a Windows build
# under Wine has it).
#
# A Windows build (its programs ostrevan-bench.exe and so on) runs under Wine, in the build's own
# Wine prefix (BUILD_DIR/wine), and may be compared with another Windows build or with a Linux
# one. Windows builds have no benchmark programs: the evaluation benchmark is measured only when
# both builds have it. A program started under Wine takes a third of a second, so the evaluations
# of tests/data are compared on one position in EVAL_SAMPLE (default 1, and 40 when a build is a
# Windows one).
set -eu

[ $# -eq 2 ] || { echo "usage: scripts/speed-compare.sh OLD_BUILD_DIR NEW_BUILD_DIR" >&2; exit 2; }
old=$1
new=$2
runs=${RUNS:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pin=""
[ -n "${CPU:-}" ] && pin="taskset -c $CPU"

# tool BUILD NAME: the command that runs the build's program NAME.
tool() {
    if [ -x "$1/tools/$2.exe" ]; then
        echo "$root/cmake/windows/wine.sh $(cd "$1" && pwd)/wine $1/tools/$2.exe"
    else
        echo "${WRAP:-} $1/tools/$2"
    fi
}

windows=false
evaluations=true
for build in "$old" "$new"; do
    for program in ostrevan-bench ostrevan-perft ostrevan-eval; do
        [ -x "$build/tools/$program" ] || [ -x "$build/tools/$program.exe" ] ||
            { echo "$build/tools/$program is missing" >&2; exit 2; }
    done
    [ -x "$build/tools/ostrevan-bench.exe" ] && windows=true
    [ -x "$build/benchmarks/ostrevan-benchmark-evaluate" ] || evaluations=false
done
sample=${EVAL_SAMPLE:-$($windows && echo 40 || echo 1)}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# compare NAME FUNCTION ARGUMENT...: runs FUNCTION BUILD ARGUMENT... for the old and the new build
# alternately; each run prints a line "count C rate R". Both builds must give the same count on
# every run.
compare() {
    name=$1
    run=$2
    shift 2
    : >"$work/old" && : >"$work/new"
    i=0
    while [ "$i" -lt "$runs" ]; do
        for side in old new; do
            eval "build=\$$side"
            "$run" "$build" "$@" >>"$work/$side"
        done
        i=$((i + 1))
    done
    counts=$(cut -d' ' -f2 "$work/old" "$work/new" | sort -u)
    if [ "$(echo "$counts" | wc -l)" -ne 1 ]; then
        echo "$name: the builds disagree on the count:" $counts >&2
        exit 1
    fi
    oldRate=$(cut -d' ' -f4 "$work/old" | median)
    newRate=$(cut -d' ' -f4 "$work/new" | median)
    awk -v name="$name" -v count="$counts" -v o="$oldRate" -v n="$newRate" \
        'BEGIN { printf "%-26s count %-10s old %12.0f  new %12.0f  ratio %.3f\n", name, count, o, n, n / o }'
}

# The last line of both tools is "nodes N time T nps S".
# (Wine ends its lines with a carriage return.)
bench() {
    $pin $(tool "$1" ostrevan-bench) --depth 8 | tr -d '\r' | awk 'END { print "count", $2, "rate", $6 }'
}

perft() {
    $pin $(tool "$1" ostrevan-perft) "$2" "$3" | tr -d '\r' | awk 'END { print "count", $2, "rate", $6 }'
}

# One line of results a run: its items per second, and no count to agree on.
evalbench() {
    $pin "$1/benchmarks/ostrevan-benchmark-evaluate" --benchmark_format=csv 2>/dev/null |
        awk -F, '/FullWindow/ { print "count -", "rate", $7 }'
}

startpos="rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
kiwipete="r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"

# Every position of the test data (or every sample-th one): its first four FEN fields.
positions=$(cat "$root"/tests/data/*.epd "$root"/tests/data/*.fen | grep -v '^#' |
    awk -v sample="$sample" 'NF >= 4 && ++n % sample == 0 { print $1, $2, $3, $4 }')
for side in old new; do
    eval "build=\$$side"
    echo "$positions" | while read -r fen; do
        echo "$fen"
        $(tool "$build" ostrevan-eval) "$fen" </dev/null | tr -d '\r'
    done >"$work/eval-$side"
done
if ! cmp -s "$work/eval-old" "$work/eval-new"; then
    echo "the builds evaluate positions differently:" >&2
    diff "$work/eval-old" "$work/eval-new" | head -20 >&2
    exit 1
fi
compared="all $(echo "$positions" | wc -l) positions of tests/data"
[ "$sample" -gt 1 ] && compared="$(echo "$positions" | wc -l) positions of tests/data (one in $sample)"
echo "ostrevan-eval: the same output for $compared"

echo "$runs runs of each build, alternating, medians per second:"
compare "bench depth 8 (nps)" bench
compare "perft start depth 6" perft "$startpos" 6
compare "perft Kiwipete depth 5" perft "$kiwipete" 5
if $evaluations; then
    compare "evaluate benchmark" evalbench
fi
