#!/bin/bash
# Searches a set of 4- and 5-men endings for a fixed time with four bitbase directories, one search
# thread and 16 MB of hash, and prints for each search the depth reached, the nodes, the speed, the
# bitbase hits and the score:
#   none     a directory without the library: no bitbases;
#   gaviota  the build's egbb/: the library and the 3-men Gaviota tables of the gaviotatb package;
#   syzygy   the library and the 3- and 4-men Syzygy WDL tables of tests/data/syzygy;
#   both     the library, those Syzygy tables and the Gaviota tables.
# The 5-men endings have no table of their own: their searches reach the tables through captures.
#
#   scripts/endgame-speed.sh [BUILD_DIR]
#
# MOVETIME sets the time of each search in milliseconds (default 2000).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
movetime=${MOVETIME:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/none" "$work/syzygy" "$work/both"
ln -s "$build/egbb" "$work/gaviota"
for directory in syzygy both; do
    ln -s "$build/egbb/libegbbdll.so" "$root"/tests/data/syzygy/*.rtbw "$work/$directory/"
done
ln -s "$build"/egbb/*.gtb.cp4 "$work/both/"

positions=(
    "KQvKR 8/8/8/4k3/3r4/8/8/4K2Q w - - 0 1"
    "KRvKB 8/8/3k4/8/5b2/8/8/R3K3 w - - 0 1"
    "KBNvK 8/8/8/4k3/8/8/8/1NB1K3 w - - 0 1"
    "KPvKP 8/8/4k3/4p3/8/4P3/4K3/8 w - - 0 1"
    "KRPvK 8/8/8/4k3/8/4P3/8/R3K3 w - - 0 1"
    "KRPvKR 8/8/4k3/8/4P3/8/r7/4K2R w - - 0 1"
    "KQPvKQ 8/5q2/8/3k4/8/8/3P4/3QK3 w - - 0 1"
    "KRvKNP 8/8/4k3/3np3/8/8/8/R3K3 w - - 0 1"
    "KBPvKN 8/8/4k3/8/2n5/8/3PB3/4K3 w - - 0 1"
    "KPPvKP 8/8/4k3/4p3/8/8/3PP3/4K3 w - - 0 1"
)

printf '%-7s %-8s %5s %10s %9s %9s %8s\n' ending tables depth nodes nps bbhits score
for entry in "${positions[@]}"; do
    name=${entry%% *}
    fen=${entry#* }
    for tables in none gaviota syzygy both; do
        output=$( (
            echo "setoption name Bitbases Path value $work/$tables"
            echo "position fen $fen"
            echo "go movetime $movetime"
            sleep $((movetime / 1000 + 1))
            echo quit
        ) | "$build/ostrevan" 2>/dev/null)
        last=$(grep ' pv ' <<<"$output" | tail -1)
        field() { sed -n "s/.* $1 \([-0-9]*\) .*/\1/p" <<<"$2"; }
        total=$(grep '^info time' <<<"$output" | tail -1)
        score=$(sed -n 's/^info score \(cp\|mate\) \([-0-9]*\) .*/\1 \2/p' <<<"$last")
        printf '%-7s %-8s %5s %10s %9s %9s %8s\n' "$name" "$tables" "$(field depth "$last")" \
            "$(field nodes "$total ")" "$(field nps "$total ")" "$(field bbhits "$last")" "$score"
    done
done
