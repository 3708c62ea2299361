#!/usr/bin/env bash
# Runs ostrevan-annotate as a user does, on real games and on damaged ones, with the built engine:
# the evaluations against the engine's own searches at the same depth, the judgements against the
# headers' counts, the same output whatever the jobs, shards merged after GNU parallel, a resume
# after a kill and after a cut, an engine that dies, the failures that stop a run, and the pictures
# (xmllint on the SVG files, the page rendered by headless Chromium, its screenshot read by
# netpbm).
#
#   tests/annotate.sh BUILD_DIRECTORY DATA_DIRECTORY
set -euo pipefail

build=$(realpath "${1:?usage: tests/annotate.sh BUILD_DIRECTORY DATA_DIRECTORY}")
data=$(realpath "${2:?usage: tests/annotate.sh BUILD_DIRECTORY DATA_DIRECTORY}")
annotate=$build/ostrevan-annotate
engine=$build/ostrevan
scratch=$(mktemp -d -t ostrevan-annotate.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
export PATH=$PATH:/usr/games
failures=0
# Searches of depth 5 and more report their scores: the engine reports none below.
depth=5

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for tool in xmllint parallel pgn-extract chromium pngtopnm ppmhist; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (packages libxml2-utils, parallel, pgn-extract, chromium, netpbm)"
done
[ "$failures" -eq 0 ] || exit 1

# The games of a PGN file one a file, PREFIX-1.pgn and on, split at their first tag.
split_games() {
    rm -f "$2"-*.pgn
    awk -v prefix="$2" '/^\[Event / { n++ } { print > (prefix "-" n ".pgn") }' "$1"
}

# The moves of the game in a file, in UCI, on one line (without the result pgn-extract ends with).
uci_moves() {
    pgn-extract -Wuci --notags -C -N -V -w100000 -s "$1" | tr '\n' ' ' | sed 's/ *\(1-0\|0-1\|1\/2-1\/2\|\*\) *$//'
}

# The games in a PGN file, 0 for none.
count_games() {
    if [ -f "$1" ]; then grep -c '^\[Event ' "$1" || true; else echo 0; fi
}

# The eval comments of a game, White's view, one a line.
evals() {
    grep -o '\[%eval [^]]*\]' "$1" | sed 's/\[%eval \(.*\)\]/\1/' || true
}

# The engine's own evaluations after each move of a game from the FEN (UCI moves in the arguments),
# at the test's depth, as the annotator writes them (White's view, pawns, "#N" for a mate; none
# for a mated side; "=" for a forced move answered without a score), one a line. One new engine with the annotator's options searches the game's
# positions in order, each from "ucinewgame" and a cleared table: what an engine searched before
# stays in tables beyond its hash, so that is how the annotator has to search them too.
engine_evals() {
    local fen=$1 line score white ply kind value sign
    shift
    coproc ENGINE { exec "$engine" 2>/dev/null; }
    local pid=$ENGINE_PID
    exec {to}>&"${ENGINE[1]}" {from}<&"${ENGINE[0]}"
    printf 'setoption name Threads value 1\nsetoption name UCI_ShowWDL value true\nsetoption name OwnBook value false\n' >&"$to"
    printf 'setoption name Ponder value false\nsetoption name Hash value 16\n' >&"$to"
    for ((ply = 0; ply <= $#; ply++)); do
        printf 'ucinewgame\nsetoption name Clear Hash\nisready\nposition fen %s moves %s\ngo depth %d\n' \
            "$fen" "${*:1:ply}" "$depth" >&"$to"
        score=
        while IFS= read -r -t 60 line <&"$from"; do
            [[ $line == *" score "* ]] && score=$line
            [[ $line == bestmove* ]] && break
        done
        [ "$ply" -gt 0 ] || continue
        # No score: a mated side (none), or a forced move, which is worth what the next position is.
        if [ -z "$score" ]; then
            [ "$ply" -lt $# ] && echo =
            continue
        fi
        white=1
        [[ $fen == *" b "* ]] && white=$((1 - white))
        [ $((ply % 2)) -eq 1 ] && white=$((1 - white))
        read -r kind value < <(sed 's/.* score \([a-z]*\) \(-\?[0-9]*\).*/\1 \2/' <<<"$score")
        [ "$white" -eq 1 ] || value=$((-value))
        if [ "$kind" = mate ]; then
            echo "#$value"
        else
            sign=
            [ "$value" -lt 0 ] && sign=- value=$((-value))
            printf '%s%d.%02d\n' "$sign" $((value / 100)) $((value % 100))
        fi
    done
    echo quit >&"$to"
    exec {to}>&-
    wait "$pid" || true
    exec {from}<&-
}

# --- Real games and a set-up game at a fixed depth: every eval comment is the engine's own. ---
cat "$data/annotate-games.pgn" "$data/annotate-edge.pgn" >games.pgn
split_games "$data/annotate-games.pgn" single
single=single-1.pgn
status=0
"$annotate" games.pgn -o depth.pgn --depth $depth --jobs 3 --svg svg --html page.html 2>run.err || status=$?
[ "$status" -eq 0 ] || fail "the annotation of the real games exited with $status: $(cat run.err)"
split_games depth.pgn out
split_games games.pgn part
games=$(grep -c '^\[Event ' games.pgn)
[ "$(grep -c '^\[Event ' depth.pgn)" -eq "$games" ] || fail "depth.pgn holds $(grep -c '^\[Event ' depth.pgn) games, not $games"
for n in $(seq "$games"); do
    fen=$(sed -n 's/^\[FEN "\(.*\)"\]/\1/p' "part-$n.pgn")
    fen=${fen:-rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1}
    read -r -a moves <<<"$(uci_moves "part-$n.pgn")"
    mapfile -t expected < <(engine_evals "$fen" "${moves[@]}" |
        awk '{ line[NR] = $0 } END { for (i = NR; i > 0; i--) if (line[i] == "=") line[i] = line[i + 1]; for (i = 1; i <= NR; i++) print line[i] }')
    mapfile -t got < <(evals "out-$n.pgn")
    if [ "${got[*]}" != "${expected[*]}" ]; then
        for ((i = 0; i < ${#expected[@]} && i < ${#got[@]}; i++)); do
            [ "${got[i]}" = "${expected[i]}" ] || break
        done
        fail "game $n: ${#got[@]} eval comments for ${#expected[@]} moves; after ply $((i + 1)) the annotator gives ${got[i]:-none}, the engine's own search at depth $depth ${expected[i]:-none}"
    fi
    # Each judgement the headers count is in the moves, each ? and ?? with its better line.
    for side in White Black; do
        total=0
        for judgement in Inaccuracies Mistakes Blunders; do
            count=$(sed -n "s/^\[$side$judgement \"\([0-9]*\)\"\]/\1/p" "out-$n.pgn")
            [ -n "$count" ] || fail "game $n has no $side$judgement header"
            total=$((total + ${count:-0}))
        done
        [ -n "$(sed -n "s/^\[${side}CentipawnLoss \"\([0-9]*\)\"\]/\1/p" "out-$n.pgn")" ] ||
            fail "game $n has no ${side}CentipawnLoss header"
        eval "judged_$side=$total"
    done
    marks=$(grep -oE '(^| )\$(6|2|4)( |$)' "out-$n.pgn" | wc -l || true)
    [ "$marks" -eq $((judged_White + judged_Black)) ] ||
        fail "game $n: $marks judged moves, the headers count $((judged_White + judged_Black))"
    [ "$(grep -oE 'Mistake\. [^ ]+ was best\.|Blunder\. [^ ]+ was best\.' "out-$n.pgn" | wc -l)" -eq \
        "$(grep -oE '(^| )\$(2|4)( |$)' "out-$n.pgn" | wc -l)" ] || fail "game $n: a mistake without the better move named"
    grep -q '^\[Annotator "Ostrevan .*depth '$depth')"\]' "out-$n.pgn" || fail "game $n has no Annotator header"
done
# The clocks, the comment, the earlier NAG and the variation stay.
edge=out-$((games - 2)).pgn
for kept in '[%clk 0:05:00]' '[%clk 0:04:58] the usual reply' '(2. Bc4 Nf6 3. d3)' '{A short opening.}'; do
    grep -qF -- "$kept" "$edge" || fail "the annotated game lost \"$kept\""
done
grep -qF '2. Nf3 $1' "$edge" || fail "the annotated game lost the NAG of 2. Nf3"
# The set-up games: a blunder walks into a mate, which the evaluation gives from White's view, and the
# better line starts from the blunder's move.
for mate in "$((games - 1))|30... Ra3|#1|30..." "$games|30. Ra3|#-1|30."; do
    IFS='|' read -r n move eval start <<<"$mate"
    grep -qF "$move \$4 {[%eval $eval] Blunder." "out-$n.pgn" || fail "the blunder $move into a mate is not judged: $(grep Ra3 "out-$n.pgn")"
    grep -qF "($start " "out-$n.pgn" || fail "the better line of $move does not start from its move"
done

# --- The pictures: each annotated game's SVG is well formed, the page renders. ---
[ "$(find svg -name 'game-*.svg' | wc -l)" -eq "$games" ] || fail "svg/ holds $(ls svg | wc -l) files for $games games"
xmllint --noout svg/*.svg 2>xmllint.err || fail "the SVG files are not well formed: $(cat xmllint.err)"
grep -q '<circle[^>]*fill="#db3031"' "svg/game-$games.svg" || fail "the blunder is not marked in the set-up game's graph"
timeout 120 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=900,700 \
    --screenshot="$scratch/page.png" "file://$scratch/page.html" >chromium.log 2>&1 || fail "chromium failed: $(tail -3 chromium.log)"
if [ -f page.png ]; then
    pngtopnm page.png >page.ppm
    read -r _ size < <(head -c 20 page.ppm | tr '\n' ' ' | awk '{ print $1, $2 " " $3 }')
    [ "$size" = "900 700" ] || fail "the screenshot is $size, not 900 700"
    colours=$(ppmhist -noheader page.ppm | wc -l)
    [ "$colours" -ge 20 ] || fail "the screenshot has $colours colours: blank"
    # The graph's dark background (#3a3a3a) is on the page.
    ppmhist -noheader page.ppm | awk '$1 == 58 && $2 == 58 && $3 == 58 { found = 1 } END { exit !found }' ||
        fail "the screenshot shows no graph"
else
    fail "chromium wrote no screenshot"
fi

# --- The same output with one job, and from four shards merged after GNU parallel. ---
"$annotate" games.pgn -o one-job.pgn --depth $depth --jobs 1 2>/dev/null || fail "the run with one job failed"
cmp -s one-job.pgn depth.pgn || fail "one job and three give different outputs"
parallel "$annotate" games.pgn -o shard-{}.pgn --depth $depth --jobs 1 --shard {}/4 2>/dev/null ::: 1 2 3 4 ||
    fail "a shard failed"
"$annotate" --merge -o merged.pgn shard-1.pgn shard-2.pgn shard-3.pgn shard-4.pgn || fail "the merge failed"
cmp -s merged.pgn depth.pgn || fail "four shards merged differ from one run"
status=0
"$annotate" --merge -o bad.pgn shard-4.pgn shard-1.pgn 2>merge.err || status=$?
[ "$status" -eq 2 ] && grep -q 'not the shards of one run' merge.err ||
    fail "shards out of order merged (status $status): $(cat merge.err)"

# --- Resume: after a kill mid-run, and after an output cut inside a game. ---
"$annotate" games.pgn -o killed.pgn --depth 7 --jobs 1 2>/dev/null &
run=$!
while kill -0 "$run" 2>/dev/null && [ "$(count_games killed.pgn)" -lt 2 ]; do
    sleep 0.05
done
kill -9 "$run" 2>/dev/null || true
wait "$run" 2>/dev/null || true
killedGames=$(count_games killed.pgn)
[ "$killedGames" -lt "$games" ] || fail "the run ended before it was killed"
"$annotate" games.pgn -o reference.pgn --depth 7 --jobs 1 2>/dev/null || fail "the reference run failed"
"$annotate" games.pgn -o killed.pgn --depth 7 --jobs 1 --resume 2>/dev/null || fail "the resumed run failed"
cmp -s killed.pgn reference.pgn || fail "the run resumed after a kill differs from one run"
head -c "$(($(stat -c %s depth.pgn) / 2))" depth.pgn >cut.pgn
"$annotate" games.pgn -o cut.pgn --depth $depth --resume 2>resume.err || fail "the resumed run after a cut failed"
grep -q 'cut short' resume.err || fail "the cut game was not reported"
cmp -s cut.pgn depth.pgn || fail "the run resumed after a cut differs from one run"

# --- Judged moves by side and from a move number. ---
"$annotate" games.pgn -o black.pgn --depth $depth --side black --from-move 10 2>/dev/null || fail "--side black failed"
split_games black.pgn black
moves=$(uci_moves single-1.pgn | wc -w)
expected=$(((moves - 18) / 2))
[ "$(evals black-1.pgn | wc -l)" -eq "$expected" ] ||
    fail "--side black --from-move 10 gave $(evals black-1.pgn | wc -l) evaluations in game 1, not its $expected"
grep -q '^\[WhiteBlunders ' black-1.pgn && fail "--side black counted White's moves"
grep -q '^\[BlackBlunders ' black-1.pgn || fail "--side black did not count Black's moves"

# --- Damaged games: copied with the reason and their number, the run goes on, the status says so. ---
status=0
"$annotate" "$data/annotate-damaged.pgn" -o damaged.pgn --depth $depth 2>damaged.err || status=$?
[ "$status" -eq 1 ] || fail "a run with damaged games exited with $status, not 1"
[ "$(grep -c '^\[Event ' damaged.pgn)" -eq 6 ] || fail "damaged.pgn does not hold the six games"
for case in "game 2: line 19: 2. Ke3 is illegal" "game 3: line 29: 3. Nd2 is ambiguous" \
    "game 4: line 32: bad tag" "game 5: line 49: the comment is not closed"; do
    grep -qF "$case" damaged.err || fail "not reported: $case"
    grep -qF "% ostrevan-annotate: ${case/: line/ not annotated: line}" damaged.pgn || fail "not in the output: $case"
done
grep -qF '2. Ke3 Nc6 *' damaged.pgn || fail "the game with the illegal move is not copied"
[ "$(grep -c '^\[Annotator ' damaged.pgn)" -eq 2 ] || fail "the two good games are not both annotated"

# --- An engine that dies once: restarted, the game redone; one that always dies: the game copied. ---
# The engine gets the first 40 lines the annotator writes, then the end of its input, on which it
# quits: in the middle of the game's searches.
cat >dies-always <<EOF
#!/bin/sh
n=0
while [ \$n -lt 40 ] && IFS= read -r line; do
    echo "\$line"
    n=\$((n + 1))
done | "$engine"
exit 1
EOF
cat >dies-once <<EOF
#!/bin/sh
if [ ! -e "$scratch/died" ]; then
    : >"$scratch/died"
    exec "$scratch/dies-always"
fi
exec "$engine"
EOF
chmod +x dies-once dies-always
"$annotate" "$single" -o alive.pgn --depth $depth --jobs 1 2>/dev/null || fail "the run on a game with a sound engine failed"
"$annotate" "$single" -o once.pgn --depth $depth --jobs 1 --engine "$scratch/dies-once" 2>once.err ||
    fail "an engine that died once ended the run: $(cat once.err)"
[ -e died ] || fail "the engine that dies once never died"
cmp -s once.pgn alive.pgn || fail "the game redone after the engine died differs"
status=0
"$annotate" "$single" -o always.pgn --depth $depth --jobs 1 --engine "$scratch/dies-always" 2>always.err || status=$?
[ "$status" -eq 1 ] || fail "an engine that always dies gave status $status, not 1"
grep -q 'the engine failed on it twice' always.err || fail "the twice failed game is not reported: $(cat always.err)"
grep -q '{game 1 not annotated: the engine failed on it twice' always.pgn || fail "the twice failed game is not copied"
grep -q '\[%eval' always.pgn && fail "the twice failed game is copied with evaluations"

# --- Failures that stop a run: one clear message, status 2, no game written. ---
check_fatal() {
    local what=$1 message=$2
    shift 2
    local status=0
    rm -f fatal.pgn
    "$annotate" "$@" 2>fatal.err || status=$?
    [ "$status" -eq 2 ] || fail "$what: status $status, not 2"
    grep -q "$message" fatal.err || fail "$what: no \"$message\" in: $(cat fatal.err)"
    [ ! -s fatal.pgn ] || fail "$what: a game was written"
}
check_fatal "a missing engine" "cannot start the engine $scratch/none" "$single" -o fatal.pgn --engine "$scratch/none"
check_fatal "an unreadable input" "cannot read $scratch/none.pgn" "$scratch/none.pgn" -o fatal.pgn
check_fatal "an unwritable output" "cannot write $scratch/none/out.pgn" "$single" -o "$scratch/none/out.pgn"
check_fatal "an option the engine lacks" 'has no option "No Such"' "$single" -o fatal.pgn --option "No Such=1"
check_fatal "two limits" "one of --nodes" "$single" -o fatal.pgn --depth 5 --nodes 100

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
echo "all annotator checks passed"
