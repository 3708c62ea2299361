#!/bin/sh
# A soak under real games: many fast games of Ostrevan through xboard and polyglot (scripts/match.sh)
# against several Debian engines, with "Threads" 1 and 4, the Debian opening book and the Gaviota
# bitbases of build/egbb loaded. Every game's PGN is replayed by pgn-extract. Prints the results
# against each opponent and Ostrevan's crashes, unfinished games (hangs), illegal moves and time
# forfeits (each with its move and clock, and with the engine's budget, time limit and answer from
# polyglot's log), the games the opponents ended by dying (counted apart; xboard stops a match then,
# and the games it left are played in a new round) and where Ostrevan's clock went
# (scripts/clock-log.py over all matches); exits 1 when there was any fault of Ostrevan's.
#
#   scripts/soak.sh [GAMES [CORES [SECONDS [MOVES]]]]
#
# GAMES (default 16) games against each opponent with each thread count, a repeating time control
# of MOVES (default 40) moves in SECONDS (default 15). With MOVES 0 the control is SECONDS plus
# INCREMENT (default 1; fractions work, but polyglot passes no fraction of a second on to the
# engine, so with 0.1 Ostrevan sees no increment) seconds a move instead. The matches of each thread
# count run side by side on CORES (default 4) cores: a match with "Threads" T takes T cores, at
# least two (the engines think in turn: pondering is off), so that no move waits for a core.
# THREADS overrides the thread counts (default "1 4"), OPPONENTS the list of opponents; the
# matches are left in OUT (default a new temporary directory).
set -eu

games=${1:-16}
cores=${2:-4}
seconds=${3:-15}
moves=${4:-40}
root=$(cd "$(dirname "$0")/.." && pwd)
opponents=${OPPONENTS:-fairymax phalanx sjeng hoichess gnuchess glaurung toga2}
thread_counts=${THREADS:-1 4}
book=/usr/share/games/gnuchess/book.bin
out=${OUT:-$(mktemp -d -t ostrevan-soak.XXXXXX)}
mkdir -p "$out"
out=$(realpath "$out")

sh "$root/scripts/require.sh" gnuchess-book
[ -d "$root/build/egbb" ] || { echo "no bitbase directory at $root/build/egbb: build first" >&2; exit 2; }

# One match per opponent and thread count, the thread counts one after another; each leaves its
# summary in its own directory.
for threads in $thread_counts; do
    parallel=$((cores / (threads > 2 ? threads : 2)))
    for opponent in $opponents; do
        echo "$opponent $threads"
    done | xargs -P "$((parallel > 0 ? parallel : 1))" -L 1 sh -c '
        games=$1 moves=$2 seconds=$3 out=$4 book=$5 root=$6 opponent=$7 threads=$8
        [ "$moves" -gt 0 ] && export MOVES=$moves
        OUT="$out/$opponent-$threads" OPPONENT=$opponent THREADS=$threads \
            OPTIONS="Book File=$book,Bitbases Path=$root/build/egbb/" \
            sh "$root/scripts/match.sh" "$games" "$seconds" "${INCREMENT:-1}" >"$out/$opponent-$threads.txt" 2>&1 || true
    ' match "$games" "$moves" "$seconds" "$out" "$book" "$root"
done

# One row per match from its summary lines (scripts/match.sh), then the totals. Games that did not
# come to a result count as unfinished; "died" are the games the opponent ended by dying, "left"
# those still unplayed after its last death: neither is Ostrevan's.
summaries() {
    for threads in $thread_counts; do
        ls "$out"/*-"$threads".txt
    done
}
row="%-10s %7s %5s %4s %4s %4s %7s %7s %8s %10s %6s %5s %5s\n"
{
    printf "$row" opponent threads games won lost drew illegal crashes forfeits unfinished replay died left
    for summary in $(summaries); do
        match=$(basename "$summary" .txt)
        tr -d '+=,:-' <"$summary" | awk -v row="$row" -v opponent="${match%-*}" -v threads="${match##*-}" '
            /^games [0-9]/ { games = $2; wins = $6; losses = $7; draws = $8 }
            /^illegal/ { illegal = $3; crashes = $5; forfeits = $8; unfinished = $10; replay = $14 }
            /^opponent crashes/ { died = $9; left = $12 }
            END { printf row, opponent, threads, games + 0, wins + 0, losses + 0, draws + 0, illegal + 0,
                  crashes + 0, forfeits + 0, unfinished + 0, replay + 0, died + 0, left + 0 }'
    done
} >"$out/table.txt"
awk -v row="$row" -v threads="$(echo $thread_counts | tr ' ' '+')" '
    NR > 1 { for (i = 3; i <= 13; i++) total[i] += $i } { print }
    END { printf row, "total", threads, total[3], total[4], total[5], total[6], total[7], total[8], total[9],
          total[10], total[11], total[12], total[13] }
' "$out/table.txt" | tee "$out/soak.txt"
for summary in $(summaries); do
    sed -n "s/^\(time forfeit\|opponent crashes\)/$(basename "$summary" .txt): \1/p" "$summary"
done | tee -a "$out/soak.txt"
python3 "$root/scripts/clock-log.py" $(summaries | sed 's/\.txt$//') | tee -a "$out/soak.txt"
echo "matches in $out"
# Faults: illegal moves, crashes, time forfeits, unfinished games and replay errors.
awk '$1 == "total" { exit $7 + $8 + $9 + $10 + $11 > 0 }' "$out/soak.txt"
