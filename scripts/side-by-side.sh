#!/bin/sh
# How fast this machine runs one-thread searches side by side: the bench at depth 8 on one core
# alone, then on several cores at once, a separate process on each, every one pinned to its core.
# Each process has its own table, so nothing of the engine is shared: what each loses against the
# one alone is the machine's (shared caches, memory, the host's other guests), and bounds what
# threads of one search can gain on the same cores. Prints, for each count, the nodes per second
# of every process, their mean, and the mean over the one alone; ROUNDS rounds in turn.
#
#   scripts/side-by-side.sh BUILD_DIR CORE...      (for instance: build 0 1 2 3 4 5 6 7)
#
# COUNTS names the process counts (default: 4 and the number of cores given); ROUNDS (default 3).
set -eu

[ $# -ge 2 ] || { echo "usage: scripts/side-by-side.sh BUILD_DIR CORE..." >&2; exit 2; }
bench=$1/tools/ostrevan-bench
shift
[ -x "$bench" ] || { echo "no bench at $bench" >&2; exit 2; }
counts=${COUNTS:-"4 $#"}
rounds=${ROUNDS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

nps() {
    awk '/^nodes/ {print $6}' "$1"
}

for round in $(seq "$rounds"); do
    taskset -c "$1" "$bench" --depth 8 >"$work/alone"
    alone=$(nps "$work/alone")
    echo "round $round: 1 alone on core $1: $alone"
    for count in $counts; do
        i=0
        for core in "$@"; do
            [ "$i" -lt "$count" ] || break
            taskset -c "$core" "$bench" --depth 8 >"$work/side.$i" &
            i=$((i + 1))
        done
        wait
        launched=$i
        i=0
        all=""
        while [ "$i" -lt "$launched" ]; do
            all="$all $(nps "$work/side.$i")"
            i=$((i + 1))
        done
        echo "$all" | awk -v alone="$alone" '{
            s = 0; for (i = 1; i <= NF; i++) s += $i
            printf "round %s: %d side by side:%s; mean %.0f, %.2f of one alone\n", r, NF, $0, s / NF, s / NF / alone
        }' r="$round"
    done
done
