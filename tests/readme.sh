#!/usr/bin/env bash
# Runs the commands of README.md and of docs/*.md, so that they cannot fall behind the project.
# Their command blocks are fenced as ```sh MARK:
#   test   run here as written, in order (README.md first, then docs/ by name), from the top of the
#          tree with its build in build/ and with HOME a scratch directory (so ~/.local and ~/egbb
#          are the test's own); a line <!-- output: TEXT --> right after the block names text the
#          output must contain;
#   start  the README's quick start, its one block of this mark: run as written in a copy of the
#          tree, with "uci" and "quit" typed into the engine it starts, which must find the
#          bitbases and the book where the build laid them out;
#   ci     run by .ci/run: every line must stand there as it stands in the file;
#   shown  not run: it needs a screen, a program Debian 12 does not package, the reader's own
#          files or minutes of measuring.
# A ```sh block with no mark or another one fails the check.
#
# It also checks that the README's options table (name, then "type, range (default)") names the
# options the engine announces to "uci", in their order, with their types, ranges and defaults,
# and that the OPTIONS of man/ostrevan.6 list the same.
#
#   tests/readme.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d -t ostrevan-readme.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export PATH=$PATH:/usr/games
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The files whose blocks are checked, as named from the top of the tree.
documents=(README.md)
for document in "$root"/docs/*.md; do
    [ -e "$document" ] && documents+=("docs/${document##*/}")
done

# Block n goes to n.mark, n.sh, n.file (the file it stands in) and, when an output line follows
# it, n.expect.
mkdir "$scratch/blocks"
(cd "$root" && awk -v into="$scratch/blocks" '
    FNR == 1 { inside = 0; after = 0 }
    /^```sh/ { n++; inside = 1; block = sprintf("%s/%03d", into, n); printf "%s", $2 >block ".mark"; print FILENAME >block ".file"; next }
    inside && /^```$/ { inside = 0; after = 1; next }
    inside { print >(block ".sh"); next }
    after && /^<!-- output: .* -->$/ { line = $0; sub(/^<!-- output: /, "", line); sub(/ -->$/, "", line); print line >(block ".expect") }
    { after = 0 }
' "${documents[@]}")

# Where a block stands, for the messages: its file and its first line.
where() {
    echo "$(cat "$1.file"): $(head -n 1 "$1.sh")"
}

runTest() {
    local block=$1 output=$scratch/output.txt
    echo "run: $(where "$block")"
    if ! (cd "$root" && HOME=$scratch/home timeout 300 bash -eo pipefail "$block.sh") >"$output" 2>&1 </dev/null; then
        fail "$(where "$block")"
        sed 's/^/  /' "$output"
    elif [ -f "$block.expect" ] && ! grep -qF -- "$(cat "$block.expect")" "$output"; then
        fail "no \"$(cat "$block.expect")\" in the output of $(where "$block")"
        sed 's/^/  /' "$output"
    fi
}

checkCi() {
    local block=$1 line
    while IFS= read -r line; do
        echo "in .ci/run: $line"
        grep -qxF -- "$line" "$root/.ci/run" || fail ".ci/run does not run: $line ($(cat "$block.file"))"
    done <"$block.sh"
}

# The quick start on a copy of the tree without its builds, as a reader's fresh clone has it.
runStart() {
    local block=$1 tree=$scratch/tree command
    echo "quick start: $(cut -c 1-80 "$block.sh")..."
    mkdir "$tree"
    tar -C "$root" --exclude='./build*' --exclude=node_modules --exclude=./.git -cf - . | tar -C "$tree" -xf -
    command=$(cat "$block.sh")
    if ! (cd "$tree" && printf 'uci\nquit\n' | DEBIAN_FRONTEND=noninteractive timeout 1500 bash -eo pipefail -c "$command") \
        >"$scratch/start.txt" 2>&1; then
        fail "the quick start"
        tail -n 40 "$scratch/start.txt" | sed 's/^/  /'
        return
    fi
    local line
    for line in "uciok" "info string endgame bitbases loaded" "info string book (./performance.bin) loaded"; do
        grep -qxF -- "$line" "$scratch/start.txt" || fail "the engine of the quick start did not print: $line"
    done
}

# The options as "name | type, range (default)", one a line: from the engine's "uci" answer, from
# the README's table and from the manual page's OPTIONS.
engineOptions() {
    (cd "$scratch" && printf 'uci\nquit\n' | "$root/build/ostrevan") | awk '
        /^option name / {
            line = $0; sub(/^option name /, "", line)
            name = line; sub(/ type .*/, "", name)
            rest = substr(line, length(name) + 7)
            split(rest, word, " "); type = word[1]; value = ""; low = ""; high = ""
            if (rest ~ / default /) { value = rest; sub(/^[^ ]+ default /, "", value); sub(/ min .*/, "", value) }
            if (rest ~ / min /) { low = rest; sub(/.* min /, "", low); sub(/ .*/, "", low); high = rest; sub(/.* max /, "", high) }
            kind = type
            if (low != "") kind = kind ", " low " to " high
            if (value != "") kind = kind " (" value ")"
            print name " | " kind
        }'
}

readmeOptions() {
    awk -F ' [|] ' '
        /^[|] option [|] / { table = 1; next }
        table && /^[|] -/ { next }
        table && /^[|] / { sub(/^[|] /, "", $1); print $1 " | " $2; next }
        { table = 0 }' "$root/README.md"
}

manOptions() {
    awk '
        /^\.SH / { options = ($0 == ".SH OPTIONS") }
        options && /^\.B .* \\fR\(.*\)\\fP$/ {
            line = $0; sub(/^\.B /, "", line); sub(/\)\\fP$/, "", line)
            name = line; sub(/ \\fR\(.*/, "", name)
            kind = line; sub(/.* \\fR\(/, "", kind)
            if (kind ~ /, default /) { value = kind; sub(/.*, default /, "", value); sub(/, default .*/, "", kind); kind = kind " (" value ")" }
            print name " | " kind
        }' "$root/man/ostrevan.6"
}

checkOptions() {
    engineOptions >"$scratch/options.engine"
    readmeOptions >"$scratch/options.readme"
    manOptions >"$scratch/options.man"
    echo "options: $(wc -l <"$scratch/options.engine") announced by the engine"
    [ -s "$scratch/options.engine" ] || fail "the engine announced no option"
    local source label
    for source in readme man; do
        label=$([ "$source" = readme ] && echo README.md || echo man/ostrevan.6)
        if ! diff -u --label engine --label "$label" "$scratch/options.engine" "$scratch/options.$source" >"$scratch/options.diff"; then
            fail "the options of $label differ from those the engine announces"
            sed 's/^/  /' "$scratch/options.diff"
        fi
    done
}

mkdir "$scratch/home"
starts=0
for block in "$scratch"/blocks/*.mark; do
    block=${block%.mark}
    case $(cat "$block.mark") in
    test) runTest "$block" ;;
    ci) checkCi "$block" ;;
    shown) echo "shown: $(where "$block")" ;;
    start)
        [ "$(cat "$block.file")" = README.md ] || fail "a quick start outside the README: $(where "$block")"
        starts=$((starts + 1)) ;;
    *) fail "a command block without a known mark: $(where "$block")" ;;
    esac
done
[ "$starts" -eq 1 ] || fail "the README has $starts quick starts (sh start blocks), not one"
checkOptions
for block in "$scratch"/blocks/*.mark; do
    [ "$(cat "$block")" = start ] && runStart "${block%.mark}"
done

[ "$failures" -eq 0 ] || exit 1
echo "README and docs/ commands passed"
