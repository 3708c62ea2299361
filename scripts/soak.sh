#!/bin/sh
# A soak under real games: many fast games of Ostrevan through xboard and polyglot (scripts/match.sh)
# against several Debian engines, with "Threads" 1 and 4, the Debian opening book and the Gaviota
# bitbases of build/egbb loaded. Every game's PGN is replayed by pgn-extract. Prints the results
# against each opponent and Ostrevan's crashes, unfinished games (hangs), illegal moves and time
# forfeits (each with its move and clock), and the opponents' crashes, after which xboard can leave
# a match's remaining games unplayed; exits 1 when there was any fault of Ostrevan's.
#
#   scripts/soak.sh [GAMES [PARALLEL [SECONDS [MOVES]]]]
#
# GAMES (default 16) games against each opponent with each thread count, PARALLEL (default 4)
# matches at once, a repeating time control of MOVES (default 40) moves in SECONDS (default 15).
# With MOVES 0 the control is SECONDS plus INCREMENT (default 1) seconds a move instead.
# OPPONENTS overrides the list of opponents; the matches are left in OUT (default a new temporary
# directory).
set -eu

games=${1:-16}
parallel=${2:-4}
seconds=${3:-15}
moves=${4:-40}
root=$(cd "$(dirname "$0")/.." && pwd)
opponents=${OPPONENTS:-fairymax phalanx sjeng hoichess gnuchess glaurung toga2}
book=/usr/share/games/gnuchess/book.bin
out=${OUT:-$(mktemp -d -t ostrevan-soak.XXXXXX)}
mkdir -p "$out"
out=$(realpath "$out")

sh "$root/scripts/require.sh" gnuchess-book
[ -d "$root/build/egbb" ] || { echo "no bitbase directory at $root/build/egbb: build first" >&2; exit 2; }

# One match per opponent and thread count, PARALLEL at a time; each leaves its summary in its own
# directory.
for opponent in $opponents; do
    for threads in 1 4; do
        echo "$opponent $threads"
    done
done | xargs -P "$parallel" -L 1 sh -c '
    games=$1 moves=$2 seconds=$3 out=$4 book=$5 root=$6 opponent=$7 threads=$8
    [ "$moves" -gt 0 ] && export MOVES=$moves
    OUT="$out/$opponent-$threads" OPPONENT=$opponent THREADS=$threads \
        OPTIONS="Book File=$book,Bitbases Path=$root/build/egbb/" \
        sh "$root/scripts/match.sh" "$games" "$seconds" "${INCREMENT:-1}" >"$out/$opponent-$threads.txt" 2>&1 || true
' match "$games" "$moves" "$seconds" "$out" "$book" "$root"

# One row per match from its two summary lines (scripts/match.sh), then the totals. Games that
# did not come to a result count as unfinished.
row="%-10s %7s %5s %4s %4s %4s %7s %7s %8s %10s %6s\n"
{
    printf "$row" opponent threads games won lost drew illegal crashes forfeits unfinished replay
    for summary in "$out"/*-1.txt "$out"/*-4.txt; do
        match=$(basename "$summary" .txt)
        tr -d '+=,:-' <"$summary" | awk -v row="$row" -v opponent="${match%-*}" -v threads="${match##*-}" '
            /^games [0-9]/ { games = $2; wins = $6; losses = $7; draws = $8 }
            /^illegal/ { illegal = $3; crashes = $5; forfeits = $8; unfinished = $10; replay = $14 }
            END { printf row, opponent, threads, games + 0, wins + 0, losses + 0, draws + 0, illegal + 0,
                  crashes + 0, forfeits + 0, unfinished + 0, replay + 0 }'
    done
} >"$out/table.txt"
awk -v row="$row" 'NR > 1 { for (i = 3; i <= 11; i++) total[i] += $i } { print }
    END { printf row, "total", "1+4", total[3], total[4], total[5], total[6], total[7], total[8], total[9], total[10], total[11] }
' "$out/table.txt" | tee "$out/soak.txt"
for summary in "$out"/*-1.txt "$out"/*-4.txt; do
    sed -n "s/^\(time forfeit\|opponent crashes\)/$(basename "$summary" .txt): \1/p" "$summary"
done | tee -a "$out/soak.txt"
echo "matches in $out"
# Faults: illegal moves, crashes, time forfeits, unfinished games and replay errors.
awk '$1 == "total" { exit $7 + $8 + $9 + $10 + $11 > 0 }' "$out/soak.txt"
