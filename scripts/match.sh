#!/bin/sh
# Plays Ostrevan against an engine from Debian in xboard (without a window, under a virtual X
# display), with polyglot as Ostrevan's UCI adapter, and checks the games: the score, and any
# illegal move, crash, loss on time or unfinished game by Ostrevan. Exits 1 when one of those
# happened, or when no game came to a result (then nothing was checked).
#
#   scripts/match.sh [GAMES [SECONDS [INCREMENT]]]
#
# GAMES (default 2) games of SECONDS (default 10) per side plus INCREMENT (default 1) seconds per
# move, from ten opening positions each played with both
# colours, or from the positions of the file OPENINGS names (one FEN a line). ENGINE names the
# engine binary (default build/ostrevan); a Windows build's ostrevan.exe plays under Wine, in the
# Wine prefix WINEPREFIX names (default the build's own, wine/ beside the program's build tree), and
# a 64-bit ARM build's engine on another processor under qemu-aarch64. ODDS divides the opponent's
# time by that factor (default 1), for an Ostrevan that runs slower than the machine can.
# OPPONENT names the Debian
# engine (default fairymax; phalanx, sjeng and hoichess play through the xboard protocol as well,
# glaurung, stockfish, toga2 and gnuchess through UCI), or "ostrevan" for the same engine binary, whose
# "Threads" OPPONENT_THREADS sets (default 1) and its other options OPPONENT_OPTIONS (NAME=VALUE
# pairs separated by commas); it plays as "Opponent".
# THREADS sets Ostrevan's "Threads" (default 1), and OPTIONS more of its options, as NAME=VALUE
# pairs separated by commas. MOVES makes the time
# control a repeating one of MOVES moves in SECONDS, without increment. The games, xboard's log
# and the check are left in OUT (default a new temporary directory), whose name is printed.
# DISPLAY_NUMBER fixes the virtual display, for matches run side by side. MAX_ROUNDS caps the rounds
# played after an opponent died (below). VARIANT=fischerandom plays Chess960 (polyglot then sets
# "UCI_Chess960" on both UCI programs), from start positions drawn at random from
# tests/data/chess960.epd unless OPENINGS names others, each played with both colours.
set -eu

games=${1:-2}
seconds=${2:-10}
increment=${3:-1}
opponent=${OPPONENT:-fairymax}
threads=${THREADS:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
engine=$(realpath "${ENGINE:-$root/build/ostrevan}")
out=${OUT:-$(mktemp -d -t ostrevan-match.XXXXXX)}
mkdir -p "$out"
out=$(realpath "$out")
PATH=$PATH:/usr/games

# A Windows program runs through the build's Wine wrapper, an ARM one elsewhere through QEMU.
program=$engine
case $engine in
*.exe)
    wineprefix=${WINEPREFIX:-$(dirname "$engine")/wine}
    printf '#!/bin/sh\nexec "%s" "%s" "%s"\n' "$root/cmake/windows/wine.sh" "$wineprefix" "$engine" >"$out/wine-engine.sh"
    chmod +x "$out/wine-engine.sh"
    program=$out/wine-engine.sh
    ;;
*)
    if [ "$(uname -m)" != aarch64 ] && readelf -h "$engine" 2>/dev/null | grep -q 'Machine: *AArch64'; then
        printf '#!/bin/sh\nexec qemu-aarch64 "%s"\n' "$engine" >"$out/qemu-engine.sh"
        chmod +x "$out/qemu-engine.sh"
        program=$out/qemu-engine.sh
    fi
    ;;
esac

# Each opponent's command, without learning files, and its protocol.
case $opponent in
hoichess) command="hoichess -x" ;;
phalanx) command="phalanx -l-" ;;
gnuchess) command="gnuchess --uci" ;;
ostrevan) command=$program ;;
*) command=$opponent ;;
esac
clock="-inc $increment"
[ -n "${MOVES:-}" ] && clock="-mps $MOVES"
protocol=""
case $opponent in
glaurung | stockfish | toga2 | gnuchess | ostrevan) protocol=-sUCI ;;
esac
# Against itself, the opponent gets a name of its own in the games, and each program its own
# "Threads": polyglot sets that option from xboard's cores setting, which xboard sends to both
# programs, so each engine runs behind a filter that turns the setting into its own.
package=$opponent
name=""
first=$program
if [ "$opponent" = ostrevan ]; then
    package=""
    name="-sn Opponent"
    for side in first:$threads opponent:${OPPONENT_THREADS:-1}; do
        printf '#!/bin/sh\nsed -u "s/^setoption name Threads value .*/setoption name Threads value %s/" | exec "%s"\n' \
            "${side#*:}" "$program" >"$out/${side%%:*}.sh"
        chmod +x "$out/${side%%:*}.sh"
    done
    first=$out/first.sh
    command=$out/opponent.sh
fi

sh "$root/scripts/require.sh" xboard xvfb xauth polyglot pgn-extract $package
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
variant=""
if [ -n "${VARIANT:-}" ]; then
    variant="-variant $VARIANT"
    if [ "$VARIANT" = fischerandom ] && [ -z "${OPENINGS:-}" ]; then
        grep '"start ' "$root/tests/data/chess960.epd" | shuf -n $(((games + 1) / 2)) | cut -d ' ' -f 1-6 \
            >"$out/openings960.fen"
        openings=$out/openings960.fen
    fi
fi
if [ -n "${OPENINGS:-}" ]; then
    grep -v '^#' "$OPENINGS" >"$out/openings-given.fen"
    openings=$out/openings-given.fen
fi
count=$(wc -l <"$openings")
: >"$out/openings.fen"
for _ in $(seq $(((games + 2 * count - 1) / (2 * count)))); do
    cat "$openings" >>"$out/openings.fen"
done

# A generous bound on a match of N games: both clocks over 150 moves a side, and half a minute more
# per game.
side=$(awk -v s="$seconds" -v i="$increment" 'BEGIN { printf "%d", s + 150 * i + 1 }')
[ -n "${MOVES:-}" ] && side=$((seconds * (150 / MOVES + 1)))
cd "$out"
display=-a
[ -n "${DISPLAY_NUMBER:-}" ] && display="-n $DISPLAY_NUMBER"
# How xboard tells that the opponent (the second program) has died. An opponent can also hang: it
# then loses on time, and xboard waits for its answer to the next "ping" until the match's time
# runs out (timeout exits with 124). Either way the games xboard left unplayed are played in a new
# round, for as long as each round ends that way, and the game the opponent ended so counts apart
# (hung.txt names the rounds whose last game the opponent lost on time by hanging). Debian's
# Fairy-Max 5.0b dies in about half the games it is given a position for ("edit"), so a round ends
# that way often: rounds go on until the games are played or MAX_ROUNDS (default GAMES + 10) ran.
opponent_died='Error writing to second chess program|second chess program .* exited unexpectedly|<second *: .*POLYGLOT: .*child (exited|terminated)'
# Each polyglot logs every line it passes, with its time, in its engine's directory: Ostrevan's in
# OUT, the opponent's in OUT/opponent.
mkdir -p "$out/opponent"
: >match.pgn
: >xboard.debug
: >hung.txt
left=$games
round=0
died=0
deaths=0
max_rounds=${MAX_ROUNDS:-$((games + 10))}
while [ "$left" -gt 0 ] && [ "$round" -lt "$max_rounds" ]; do
    round=$((round + 1))
    status=0
    timeout $((left * (2 * side + 30) + 120)) xvfb-run $display xboard -noGUI -xexit -matchPause 500 \
        -adapterCommand 'polyglot -noini -ec "%fcp" -ed "%fd" -log true -lf "%fd/polyglot.log"' \
        -fcp "$first" -fUCI -fd "$out" -firstOptions "${OPTIONS:-}" -scp "$command" $protocol -sd "$out/opponent" \
        -secondOptions "${OPPONENT_OPTIONS:-}" $name \
        -mg "$left" -lpf openings.fen -lpi -2 $variant \
        -tc "0:$seconds" $clock -secondTimeOdds "${ODDS:-1}" -xponder -autoflag -soundProgram /bin/true \
        -defaultHashSize 16 -smpCores "$threads" -saveSettingsOnExit false -settingsFile /dev/null \
        -sgf "round$round.pgn" -debug -nameOfDebugFile "round$round.debug" >>xboard.out 2>&1 || status=$?
    touch "round$round.pgn" "round$round.debug"
    cat "round$round.pgn" >>match.pgn
    cat "round$round.debug" >>xboard.debug
    # Games that came to a result, less those the opponent ended by dying or hanging.
    results=$(grep -cE '^\[Result "(1-0|0-1|1/2-1/2)"\]' "round$round.pgn" || true)
    ended=$(grep -cE '\{[^}]*second chess program[^}]*\} *(1-0|0-1|1/2-1/2) *$' "round$round.pgn" || true)
    hung=0
    [ "$status" -ne 124 ] || hung=$(awk '/>second: ping / { ping = $NF } /<second: pong / && $NF == ping { ping = "" }
        END { print ping != "" }' "round$round.debug")
    # The game it hung in is the last one, if that ended with the opponent's clock.
    if [ "$hung" -eq 1 ] && grep -E '\} *(1-0|0-1|1/2-1/2|\*) *$' "round$round.pgn" | tail -n 1 | grep -q 'on time'; then
        echo "$round" >>hung.txt
        ended=$((ended + 1))
    fi
    left=$((left - results + ended))
    [ "$hung" -eq 1 ] || grep -qiE "$opponent_died" "round$round.debug" || { died=0; break; }
    died=1
    deaths=$((deaths + 1))
done

pgn-extract -r match.pgn >check.log 2>&1 || true

# One line per game: Ostrevan's result (win, loss, draw, none; "opponent" for a game the opponent
# ended by dying or hanging), how the game ended and the number of the last move.
for r in $(seq "$round"); do
    grep -qx "$r" hung.txt && hung=1 || hung=0
    awk -v hung="$hung" '
function finish() {
    if (white == "") return
    side = white ~ /^Ostrevan/ ? "w" : "b"
    if (ending ~ /second chess program/ || last && hung) outcome = "opponent"
    else if (result == "1/2-1/2") outcome = "draw"
    else if (result == "1-0") outcome = side == "w" ? "win" : "loss"
    else if (result == "0-1") outcome = side == "b" ? "win" : "loss"
    else outcome = "none"
    print outcome "\t" ending "\t" move
    white = ""; ending = ""; result = ""; move = 0
}
/^\[White "/ { finish(); white = substr($0, 9) }
/^\[Result "/ { result = substr($0, 10); sub(/"\]$/, "", result) }
/\{[^}]*\} *(1-0|0-1|1\/2-1\/2|\*) *$/ { ending = $0; sub(/^.*\{/, "", ending); sub(/\}.*$/, "", ending) }
!/^\[/ { text = $0; gsub(/\{[^}]*\}/, "", text); n = split(text, word, " ")
          for (i = 1; i <= n; i++) if (word[i] ~ /^[0-9]+\.$/) move = word[i] + 0 }
END { last = 1; finish() }
' "round$r.pgn"
done >games.txt

# Ostrevan's clock (centiseconds) when it was last asked to move in each game, as xboard told it,
# and the milliseconds from that message to the last line xboard logged before the game ended.
awk '/^[0-9]+ / { stamp = $1 } /^[0-9]+ >first : time / { clock = $5; sent = $1 }
    /^GameEnds\(/ && clock != "" { print clock "\t" stamp - sent; clock = "" }' xboard.debug >clocks.txt

played=$(grep -cE '^(win|loss|draw)' games.txt || true)
wins=$(grep -c '^win' games.txt || true)
losses=$(grep -c '^loss' games.txt || true)
draws=$(grep -c '^draw' games.txt || true)
illegal=$(grep -ciE '^loss.*(illegal|invalid) move' games.txt || true)
forfeits=$(grep -ciE '^loss.*(on time|flag fell)' games.txt || true)
# Ostrevan is the first program; its polyglot tells xboard when Ostrevan ended under it, by a
# signal or by exiting (the opponent's polyglot, if it has one, speaks as the second).
crashes=$(grep -ciE 'first chess program .* exited unexpectedly|<first *: .*POLYGLOT: .*child (exited|terminated)' \
    xboard.debug || true)
replay=$(grep -cE 'Failed to make move|inconsistent' check.log || true)
# Games that never came to a result: the match ran out of time, or a game ended without one. Those
# xboard left unplayed after the opponent's last death are the opponent's.
unfinished=$((left - died * left))
echo "games $played of $games: Ostrevan +$wins -$losses =$draws"
echo "illegal moves $illegal, crashes $crashes, time forfeits $forfeits, unfinished $unfinished, pgn-extract replay errors $replay"
# Each time forfeit with its move and clock, so that a loss at a very low clock can be told from a
# search that did not stop.
paste games.txt clocks.txt | awk -F '\t' '$1 == "loss" && $2 ~ /on time|flag fell/ {
    printf "time forfeit in game %d at move %d with %.2f s on the clock, the game ended %.2f s later\n",
        NR, $3, $4 / 100, $5 / 1000 }'
# The engine's side of every move from polyglot's log: the time outside the engine, the answer
# against the time limit, the clock left, and each time forfeit with its budget, limit and cause.
python3 "$root/scripts/clock-log.py" "$out"
# The opponent dying: xboard then ends the match, and the games it left unplayed are played again
# in a new round (those still left after the last round count as the opponent's). The games the
# opponent ended by dying are counted apart, not as Ostrevan's wins.
opponent_games=$(grep -c '^opponent' games.txt || true)
[ "$deaths" -eq 0 ] ||
    echo "opponent crashes $deaths (hung $(wc -l <hung.txt)) in $round rounds, games it ended $opponent_games, left unplayed $((died * left))"
echo "games, log and check in $out"
[ "$played" -gt 0 ] && [ "$unfinished" -eq 0 ] && [ "$illegal" -eq 0 ] && [ "$crashes" -eq 0 ] && [ "$forfeits" -eq 0 ] && [ "$replay" -eq 0 ]
