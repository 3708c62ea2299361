#!/usr/bin/env bash
# The annotator's speed: the first GAMES games of a PGN file annotated at MS milliseconds a
# position with --jobs 1 and with --jobs JOBS. Prints for each the time, the positions searched and
# the positions a second against what the engine's own searches allow (jobs / MS: every job busy
# searching all the time), then the speed-up of JOBS jobs over one. A benchmark, not a test: run it
# on idle cores (at least JOBS of them), as the figures measure the cores it gets.
#
#   scripts/annotate-speed.sh GAMES.pgn [GAMES [MS [JOBS]]]
#
# GAMES defaults to 100, MS to 100, JOBS to 8. The annotator and the engine are those of build/
# (BUILD names another build directory).
set -eu

input=${1:?usage: scripts/annotate-speed.sh GAMES.pgn [GAMES [MS [JOBS]]]}
games=${2:-100}
movetime=${3:-100}
jobs=${4:-8}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
scratch=$(mktemp -d -t ostrevan-annotate-speed.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

awk -v games="$games" '/^\[Event / { n++ } n > games { exit } { print }' "$input" >"$scratch/games.pgn"
echo "$(grep -c '^\[Event ' "$scratch/games.pgn") games at $movetime ms a position"

# Runs the annotator with the given jobs; prints its line and leaves its positions a second in
# rate-JOBS.
measure() {
    local count=$1 start end positions
    start=$(date +%s.%N)
    "$build/ostrevan-annotate" "$scratch/games.pgn" -o "$scratch/out-$count.pgn" --movetime "$movetime" \
        --jobs "$count" 2>"$scratch/log-$count.txt"
    end=$(date +%s.%N)
    positions=$(grep ' positions, ' "$scratch/log-$count.txt" | tail -n 1 | sed 's/.* \([0-9]*\) positions, .*/\1/')
    awk -v jobs="$count" -v positions="$positions" -v seconds="$(echo "$start $end" | awk '{ print $2 - $1 }')" \
        -v movetime="$movetime" 'BEGIN {
            rate = positions / seconds; allowed = jobs * 1000 / movetime
            printf "jobs %2d: %8.1f s, %6d positions, %7.2f positions/s of %7.2f the searches allow (%5.1f %%)\n",
                jobs, seconds, positions, rate, allowed, 100 * rate / allowed
            print rate > "/dev/stderr"
        }' 2>"$scratch/rate-$count"
}

measure 1
measure "$jobs"
awk -v jobs="$jobs" -v one="$(cat "$scratch/rate-1")" -v many="$(cat "$scratch/rate-$jobs")" \
    'BEGIN { printf "jobs %d against jobs 1: %.2f times the positions a second\n", jobs, many / one }'

