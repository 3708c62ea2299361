#!/bin/sh
# Plays Ostrevan against a Debian engine (Fairy-Max unless OPPONENT names another) in xboard
# (without a window, under a virtual X display), with polyglot as Ostrevan's UCI adapter, and
# checks the games: the score, and any illegal move, crash or loss on time by Ostrevan. Exits 1
# when one of those happened.
#
#   scripts/match.sh [GAMES [SECONDS [INCREMENT]]]
#
# GAMES (default 2) games of SECONDS (default 10) per side plus INCREMENT (default 1, whole
# seconds: polyglot drops fractions) per move, from ten opening positions each played with both
# colours. ENGINE names the engine binary (default build/ostrevan). The games, xboard's log and
# the check are left in OUT (default a new temporary directory), whose name is printed.
#
# OPPONENT is the opponent's command (default fairymax; its first word is also its Debian
# package), OPPONENT_UCI=1 marks it as a UCI engine. OPENINGS names a file of opening positions,
# one FEN a line, instead of the ten. ENGINE_OPTIONS sets Ostrevan's options, as "name=value"
# pairs separated by commas. DISPLAY_NUMBER fixes the virtual display, for matches run side by
# side.
set -eu

games=${1:-2}
seconds=${2:-10}
increment=${3:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
engine=$(realpath "${ENGINE:-$root/build/ostrevan}")
out=${OUT:-$(mktemp -d -t ostrevan-match.XXXXXX)}
mkdir -p "$out"
out=$(realpath "$out")
PATH=$PATH:/usr/games

opponent=${OPPONENT:-fairymax}
packages="xboard xvfb xauth polyglot pgn-extract ${opponent%% *}"
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing="$missing $package"
done
if [ -n "$missing" ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
[ -x "$engine" ] || { echo "no engine at $engine: build it first" >&2; exit 2; }

# Each opening is played with both colours, in turn; xboard ends the match at the end of the file,
# so the openings are repeated for as many games as asked.
cat >"$out/openings10.fen" <<'EOF'
r1bqkbnr/1ppp1ppp/p1n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 0 4
rnbqkb1r/1p2pppp/p2p1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R w KQkq - 0 6
rnbqk2r/ppp1bppp/4pn2/3p2B1/2PP4/2N5/PP2PPPP/R2QKBNR w KQkq - 4 5
rnbqk2r/ppp1ppbp/3p1np1/8/2PPP3/2N5/PP3PPP/R1BQKBNR w KQkq - 0 5
rnbqk1nr/ppp2ppp/4p3/3p4/1b1PP3/2N5/PPP2PPP/R1BQKBNR w KQkq - 2 4
rn1qkbnr/pp2pppp/2p5/3pPb2/3P4/8/PPP2PPP/RNBQKBNR w KQkq - 1 4
r1bqkb1r/pppp1ppp/2n2n2/4p3/2P5/2N2N2/PP1PPPPP/R1BQKB1R w KQkq - 4 4
rnbqkb1r/pp2pppp/2p2n2/3p4/8/5NP1/PPPPPPBP/RNBQK2R w KQkq - 0 4
r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2P2N2/PP1P1PPP/RNBQK2R w KQkq - 1 5
rnbq1rk1/pppp1ppp/4pn2/8/1bPP4/2N1P3/PP3PPP/R1BQKBNR w KQ - 1 5
EOF
openings=$out/openings10.fen
if [ -n "${OPENINGS:-}" ]; then
    grep -v '^#' "$OPENINGS" >"$out/openings-given.fen"
    openings=$out/openings-given.fen
fi
count=$(wc -l <"$openings")
: >"$out/openings.fen"
for _ in $(seq $(((games + 2 * count - 1) / (2 * count)))); do
    cat "$openings" >>"$out/openings.fen"
done

# A generous bound on the whole match: both clocks with 150 moves of increment and half a minute
# more per game.
limit=$((games * (2 * (seconds + 150 * increment) + 30) + 120))
cd "$out"
: >match.pgn
set -- -a
[ -n "${DISPLAY_NUMBER:-}" ] && set -- -n "$DISPLAY_NUMBER"
[ -n "${OPPONENT_UCI:-}" ] && set -- "$@" -- xboard -sUCI || set -- "$@" -- xboard
timeout "$limit" xvfb-run "$@" -noGUI -xexit -matchPause 500 \
    -fcp "$engine" -fUCI -fd "$out" -firstOptions "${ENGINE_OPTIONS:-}" -scp "$opponent" -sd "$out" \
    -mg "$games" -lpf openings.fen -lpi -2 \
    -tc "0:$seconds" -inc "$increment" -xponder -autoflag -soundProgram /bin/true \
    -defaultHashSize 16 -smpCores 1 -saveSettingsOnExit false -settingsFile /dev/null \
    -sgf match.pgn -debug -nameOfDebugFile xboard.debug >xboard.out 2>&1 || true

pgn-extract -r match.pgn >check.log 2>&1 || true

# One line per game: Ostrevan's result (win, loss, draw, none) and how the game ended.
awk '
function finish() {
    if (white == "") return
    side = white ~ /^Ostrevan/ ? "w" : "b"
    if (result == "1/2-1/2") outcome = "draw"
    else if (result == "1-0") outcome = side == "w" ? "win" : "loss"
    else if (result == "0-1") outcome = side == "b" ? "win" : "loss"
    else outcome = "none"
    print outcome "\t" ending
    white = ""; ending = ""; result = ""
}
/^\[White "/ { finish(); white = substr($0, 9) }
/^\[Result "/ { result = substr($0, 10); sub(/"\]$/, "", result) }
/\{[^}]*\} *(1-0|0-1|1\/2-1\/2|\*) *$/ { ending = $0; sub(/^.*\{/, "", ending); sub(/\}.*$/, "", ending) }
END { finish() }
' match.pgn >games.txt

played=$(wc -l <games.txt)
wins=$(grep -c '^win' games.txt || true)
losses=$(grep -c '^loss' games.txt || true)
draws=$(grep -c '^draw' games.txt || true)
illegal=$(grep -ciE '^loss.*(illegal|invalid) move' games.txt || true)
forfeits=$(grep -ciE '^loss.*(on time|flag fell)' games.txt || true)
crashes=$(grep -ciE 'first chess program .* exited unexpectedly|POLYGLOT: .*child exited' xboard.debug xboard.out |
    awk -F: '{ n += $NF } END { print n + 0 }')
replay=$(grep -cE 'Failed to make move|inconsistent' check.log || true)

echo "games $played of $games: Ostrevan +$wins -$losses =$draws"
echo "illegal moves $illegal, crashes $crashes, time forfeits $forfeits, pgn-extract replay errors $replay"
echo "games, log and check in $out"
[ "$played" -eq "$games" ] && [ "$illegal" -eq 0 ] && [ "$crashes" -eq 0 ] && [ "$forfeits" -eq 0 ] && [ "$replay" -eq 0 ]
