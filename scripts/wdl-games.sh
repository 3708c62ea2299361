#!/bin/bash
# Plays the self-play games that the win/draw/loss model of UCI_ShowWDL is fitted on
# (scripts/wdl-fit.py) and checked on (scripts/wdl-check.py), with fastchess.
#
#   scripts/wdl-games.sh FASTCHESS OPENINGS_PGN [TC [GAMES]]
#
# FASTCHESS is the fastchess program, OPENINGS_PGN the games whose first 12 plies open each game,
# chosen at random (seed SEED, default 31) and each played with both colours. TC (default 5+0.05)
# is fastchess's time control, GAMES (default 8000, even) the number of games. Both sides are
# Ostrevan at full strength, ENGINE (default build/ostrevan), with one thread, 16 MB of hash and no
# book of their own. A game ends on the board or by resignation, when both sides have scored 1000 cp
# or more for the same side for four moves; there is no draw adjudication. fastchess writes each
# move's score (the mover's, in pawns) and depth in its comment, which the fit reads. The games go
# to OUT (default wdl-TC.pgn in the working directory), appended to what it holds;
# CONCURRENCY (default 12) games are played at a time: run it under taskset to keep it on given
# cores, and leave fastchess a core of its own. The engine's constants are fitted on games at
# 10+0.1 (SEED=37 to 39), a first fit on 8,000 at 5+0.05; the held-out ones are 1,000 at 10+0.1 and
# 200 at 60+0.6, each with a seed of its own (SEED=32, SEED=33), so that they open differently.
set -euo pipefail

fastchess=$(realpath "$1")
openings=$(realpath "$2")
tc=${3:-5+0.05}
games=${4:-8000}
root=$(cd "$(dirname "$0")/.." && pwd)
engine=$(realpath "${ENGINE:-$root/build/ostrevan}")
out=${OUT:-wdl-$tc.pgn}
[ -x "$engine" ] || { echo "no engine at $engine: build first" >&2; exit 2; }
[ $((games % 2)) -eq 0 ] || { echo "GAMES must be even: each opening is played with both colours" >&2; exit 2; }

exec "$fastchess" -engine name=OstrevanA cmd="$engine" -engine name=OstrevanB cmd="$engine" \
    -each tc="$tc" option.Threads=1 option.Hash=16 option.OwnBook=false \
    -openings file="$openings" format=pgn order=random plies=12 -srand "${SEED:-31}" -rounds $((games / 2)) -repeat \
    -concurrency "${CONCURRENCY:-12}" -recover -resign movecount=4 score=1000 twosided=true -pgnout file="$out"
