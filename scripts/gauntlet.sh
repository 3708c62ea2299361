#!/bin/bash
# Measures Ostrevan's strength: a gauntlet against the chess engines of Debian, played through
# xboard and polyglot as a user's GUI plays it (scripts/match.sh), and its scores on the
# Win-at-Chess and Strategic Test Suite positions (ostrevan-epd). Prints each opponent's result
# with the Elo difference and its 95 % error bar, then the suite scores.
#
#   scripts/gauntlet.sh [GAMES [SECONDS [INCREMENT]]]
#
# GAMES (default 40, even) games against each opponent, from the openings of
# tests/data/openings.fen, each played with both colours, at SECONDS (default 10) per side plus
# INCREMENT (default 0) per move. SUITE_TIME (default 1000) is the time per test position in
# milliseconds. JOBS (default: the number of cores less one) matches and suite runs go side by
# side, each match on a virtual display of its own from DISPLAY_BASE (default 400) on. Ostrevan
# (ENGINE, default build/ostrevan) plays with the bitbases of build/egbb and one search thread.
# Everything is left in OUT (default a new temporary directory). Exits 1 when Ostrevan played an
# illegal move or crashed.
set -euo pipefail

games=${1:-40}
seconds=${2:-10}
increment=${3:-0}
root=$(cd "$(dirname "$0")/.." && pwd)
engine=$(realpath "${ENGINE:-$root/build/ostrevan}")
epd=$(dirname "$engine")/tools/ostrevan-epd
suiteTime=${SUITE_TIME:-1000}
jobs=${JOBS:-$(($(nproc) > 1 ? $(nproc) - 1 : 1))}
displayBase=${DISPLAY_BASE:-400}
out=${OUT:-$(mktemp -d -t ostrevan-gauntlet.XXXXXX)}
mkdir -p "$out"
out=$(realpath "$out")
[ -x "$engine" ] && [ -x "$epd" ] || { echo "no engine or ostrevan-epd next to $engine: build first" >&2; exit 2; }

# The opponents: Debian packages that scripts/match.sh knows how to start (GNU Chess plays
# through UCI there: in xboard mode it does not move after a position set up with "edit").
opponents=(fairymax phalanx sjeng hoichess gnuchess glaurung toga2)

sh "$root/scripts/require.sh" xboard xvfb xauth polyglot pgn-extract "${opponents[@]}"

# One match of two games (one opening, both colours) per job, so that the games spread over the
# cores; each job's openings file holds its one position.
grep -v '^#' "$root/tests/data/openings.fen" >"$out/openings.fen"
pairs=$((games / 2))
[ "$pairs" -le "$(wc -l <"$out/openings.fen")" ] || { echo "more games than openings allow" >&2; exit 2; }
: >"$out/jobs.txt"
job=0
for name in "${opponents[@]}"; do
    for pair in $(seq "$pairs"); do
        mkdir -p "$out/$name/$pair"
        sed -n "${pair}p" "$out/openings.fen" >"$out/$name/$pair/opening.fen"
        echo "$((job += 1)) $name $pair" >>"$out/jobs.txt"
    done
done

# A display is never used twice, so that no match starts on one whose server is still going.
playPair() {
    local display=$((displayBase + $1)) directory=$out/$2/$3
    OUT=$directory ENGINE=$engine OPPONENT=$2 OPENINGS=$directory/opening.fen DISPLAY_NUMBER=$display \
        OPTIONS="Bitbases Path=$(dirname "$engine")/egbb" \
        sh "$root/scripts/match.sh" 2 "$seconds" "$increment" >"$directory/summary.txt" 2>&1 || true
}
export -f playPair
export out engine root seconds increment displayBase
xargs -P "$jobs" -L 1 bash -c 'playPair "$@"' _ <"$out/jobs.txt"

# The Elo difference of the score, and its 95 % error bar: the standard error of the mean result
# of the games, carried through the slope of the Elo curve at the score.
elo() {
    awk -v w="$1" -v l="$2" -v d="$3" '
    BEGIN {
        n = w + l + d
        if (n == 0) { print "-"; exit }
        p = (w + d / 2) / n
        if (p <= 0 || p >= 1) { print p <= 0 ? "-inf" : "+inf"; exit }
        error = 1.96 * sqrt((w * (1 - p) ^ 2 + l * p ^ 2 + d * (0.5 - p) ^ 2) / n / n)
        printf "%+d +- %d\n", -400 * log(1 / p - 1) / log(10), 400 / log(10) * error / (p * (1 - p)) + 0.5
    }'
}

status=0
echo "Gauntlet $(date -u +%Y-%m-%d): $games games per opponent at $seconds s + $increment s, one thread, 16 MB hash"
printf '%-10s %6s %-16s %s\n' opponent games "score (+ - =)" "Elo difference (95 %)"
totalWins=0 totalLosses=0 totalDraws=0
for name in "${opponents[@]}"; do
    cat "$out/$name"/*/games.txt >"$out/$name/games.txt" 2>/dev/null || true
    wins=$(grep -c '^win' "$out/$name/games.txt" || true)
    losses=$(grep -c '^loss' "$out/$name/games.txt" || true)
    draws=$(grep -c '^draw' "$out/$name/games.txt" || true)
    totalWins=$((totalWins + wins)) totalLosses=$((totalLosses + losses)) totalDraws=$((totalDraws + draws))
    played=$((wins + losses + draws))
    score=$(awk -v w="$wins" -v d="$draws" 'BEGIN { printf "%.1f", w + d / 2 }')
    printf '%-10s %6d %-16s %s\n' "$name" "$played" "$score (+$wins -$losses =$draws)" "$(elo "$wins" "$losses" "$draws")"
    cat "$out/$name"/*/summary.txt | awk -v name="$name" '
        /^games / { missing += $4 - $2 }
        /^illegal / { illegal += $3; crashes += $5; forfeits += $8; replay += $14 }
        END { if (missing + illegal + crashes + forfeits + replay)
                  printf "  %s: games not played %d; by Ostrevan: illegal moves %d, crashes %d, time forfeits %d; replay errors %d\n",
                         name, missing, illegal, crashes, forfeits, replay }'
    if grep -hqE '^illegal moves [1-9]|crashes [1-9]' "$out/$name"/*/summary.txt; then
        status=1
    fi
done
score=$(awk -v w="$totalWins" -v d="$totalDraws" 'BEGIN { printf "%.1f", w + d / 2 }')
printf '%-10s %6d %-16s %s\n' all $((totalWins + totalLosses + totalDraws)) \
    "$score (+$totalWins -$totalLosses =$totalDraws)" "$(elo "$totalWins" "$totalLosses" "$totalDraws")"

# The suites are split over the jobs; each part prints its own summary lines.
runSuite() {
    local title=$1 file=$2 name
    name=$(basename "$file" .epd)
    mkdir -p "$out/$name"
    grep -v '^#' "$file" | split -n "r/$jobs" - "$out/$name/part."
    ls "$out/$name"/part.* | xargs -P "$jobs" -I{} sh -c "'$epd' {} --time $suiteTime >{}.out"
    cat "$out/$name"/part.*.out | awk -v title="$title" -v time="$suiteTime" '
        /^solved / { solved += $2; total += $4 }
        /^points / { points += $2; possible += $4 }
        END {
            printf "%s (%d ms a position): %d of %d best moves", title, time, solved, total
            if (possible) printf ", %d of %d points", points, possible
            printf "\n"
        }'
}
runSuite "Win at Chess" "$root/tests/data/wac.epd"
runSuite "Strategic Test Suite" "$root/tests/data/sts.epd"
echo "games, logs and suite answers in $out"
exit "$status"
