#!/bin/bash
# Measures the levels of UCI_LimitStrength and UCI_Elo in games against rated anchors, Stockfish's
# "Skill Level" 0 to 8, with fastchess, and fits the ratings (scripts/calibrate-fit.py).
#
#   scripts/calibrate.sh FASTCHESS OPENINGS_PGN [TC [GAMES]]
#
# FASTCHESS is the fastchess program, OPENINGS_PGN the games whose first PLIES (default 12) plies
# open each game, each opening played with both colours. TC (default 10+0.1) is fastchess's time
# control, GAMES (default 40, a multiple of 10) the games of a pairing that names none. The pairings
# are read from PAIRINGS (default: the list below), one a line: the UCI_Elo of an Ostrevan level
# ("full" for full strength), its opponent ("sf:N" for Stockfish at Skill Level N, "elo:M" for
# Ostrevan at UCI_Elo M, "full", or the command of another UCI engine, found also in /usr/games: a
# cross-check, rated by the fit, its "OwnBook" set to false), and optionally the games of the
# pairing, a multiple of 10.
# SEED (default 0) is added to each job's number to seed its choice of openings.
# JOBS (default 10) fastchess runs go side by side, each playing ten games on one core at a time;
# run it under taskset to keep it on given cores. Both sides play without their own book, with one
# thread, 16 MB of hash and no pondering. Ostrevan is ENGINE (default build/ostrevan), Stockfish
# STOCKFISH (default /usr/games/stockfish). The games and the fit are left in OUT (default a new
# temporary directory); the fit prints each player's rating with its 95 % error bar, its games and
# its opponents, and the illegal moves, crashes, disconnects and time losses by Ostrevan.
set -euo pipefail
export PATH=$PATH:/usr/games

fastchess=$(realpath "$1")
openings=$(realpath "$2")
tc=${3:-10+0.1}
games=${4:-40}
root=$(cd "$(dirname "$0")/.." && pwd)
engine=$(realpath "${ENGINE:-$root/build/ostrevan}")
stockfish=${STOCKFISH:-/usr/games/stockfish}
plies=${PLIES:-12}
seed=${SEED:-0}
jobs=${JOBS:-10}
out=${OUT:-$(mktemp -d -t ostrevan-calibrate.XXXXXX)}
mkdir -p "$out"
out=$(realpath "$out")
[ -x "$engine" ] || { echo "no engine at $engine: build first" >&2; exit 2; }

# The pairings of the levels' table at 10 s + 0.1 s in docs/strength.md (scripts/calibrate-*.txt hold
# the others): each level against the anchors around it, and the lowest level against the one above
# it, which carries the scale below Skill Level 0. The slowest pairings come first.
if [ -n "${PAIRINGS:-}" ]; then
    grep -v '^#' "$PAIRINGS" >"$out/pairings.txt"
else
    cat >"$out/pairings.txt" <<'LIST'
2300 sf:5 80
2300 sf:6 80
2300 sf:7 40
2000 sf:3 60
2000 sf:4 80
2000 sf:5 60
1700 sf:1 50
1700 sf:2 70
1700 sf:3 80
1400 sf:0 50
1400 sf:1 60
1400 sf:2 50
1100 sf:0 100
1100 elo:1400 100
LIST
fi

# The fastchess arguments of one player: its name, then its command and options.
player() {
    case $1 in
    sf:*) echo "name=SF${1#sf:} cmd=$stockfish option.Skill_Level=${1#sf:}" ;;
    full) echo "name=Ostrevan cmd=$engine option.OwnBook=false" ;;
    elo:*) echo "name=O${1#elo:} cmd=$engine option.OwnBook=false option.UCI_LimitStrength=true option.UCI_Elo=${1#elo:}" ;;
    *) echo "name=$(basename "$1") cmd=$1 option.OwnBook=false" ;;
    esac
}

# One job per ten games of a pairing (five openings, both colours), each with openings of its own.
: >"$out/jobs.txt"
job=0
while read -r level opponent count; do
    [ -n "$level" ] || continue
    [ "$level" = full ] || level=elo:$level
    count=${count:-$games}
    [ $((count % 10)) -eq 0 ] || { echo "the games of a pairing must be a multiple of 10" >&2; exit 2; }
    for chunk in $(seq $((count / 10))); do
        job=$((job + 1))
        echo "$job $level $opponent" >>"$out/jobs.txt"
    done
done <"$out/pairings.txt"

playJob() {
    local number=$1 first second
    first=$(player "$2")
    second=$(player "$3")
    # fastchess reads "Skill_Level" as written; Stockfish's option has a blank.
    eval "set -- -engine $first -engine $second"
    local arguments=("$@")
    for i in "${!arguments[@]}"; do arguments[i]=${arguments[i]//Skill_Level/Skill Level}; done
    # fastchess saves its state (config.json) in its working directory: OUT, not the caller's.
    cd "$out"
    "$fastchess" "${arguments[@]}" -each tc="$tc" option.Threads=1 option.Hash=16 \
        -openings file="$openings" format=pgn order=random plies="$plies" -srand "$((seed + number))" \
        -rounds 5 -repeat -concurrency 1 -recover -pgnout file="$out/games-$number.pgn" \
        >"$out/fastchess-$number.log" 2>&1 || true
}
export -f playJob player
export out fastchess openings tc plies seed engine stockfish
xargs -P "$jobs" -L 1 bash -c 'playJob "$@"' _ <"$out/jobs.txt"

"${PYTHON:-/usr/bin/python3}" "$root/scripts/calibrate-fit.py" "$out"/games-*.pgn | tee "$out/fit.txt"
echo "games, logs and fit in $out"
