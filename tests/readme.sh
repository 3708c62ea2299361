#!/usr/bin/env bash
# Runs the commands of README.md, so that it cannot fall behind the project. Its command blocks are
# fenced as ```sh MARK:
#   test   run here as written, in order, from the top of the tree with its build in build/ and
#          with HOME a scratch directory (so ~/.local and ~/egbb are the test's own); a line
#          <!-- output: TEXT --> right after the block names text the output must contain;
#   start  the quick start: run as written in a copy of the tree, with "uci" and "quit" typed into
#          the engine it starts, which must find the bitbases and the book where the build laid
#          them out;
#   ci     run by .ci/run: every line must stand there as it stands in the README;
#   shown  not run: it needs a screen, a program Debian 12 does not package or the reader's own
#          files.
# A ```sh block with no mark or another one fails the check.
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

# Block n goes to n.mark, n.sh and, when an output line follows it, n.expect.
mkdir "$scratch/blocks"
awk -v into="$scratch/blocks" '
    /^```sh/ { n++; inside = 1; file = sprintf("%s/%03d", into, n); printf "%s", $2 >file ".mark"; next }
    inside && /^```$/ { inside = 0; after = 1; next }
    inside { print >(file ".sh"); next }
    after && /^<!-- output: .* -->$/ { line = $0; sub(/^<!-- output: /, "", line); sub(/ -->$/, "", line); print line >(file ".expect") }
    { after = 0 }
' "$root/README.md"

runTest() {
    local block=$1 output=$scratch/output.txt
    echo "run: $(head -n 1 "$block.sh")"
    if ! (cd "$root" && HOME=$scratch/home timeout 300 bash -eo pipefail "$block.sh") >"$output" 2>&1 </dev/null; then
        fail "$(head -n 1 "$block.sh")"
        sed 's/^/  /' "$output"
    elif [ -f "$block.expect" ] && ! grep -qF -- "$(cat "$block.expect")" "$output"; then
        fail "no \"$(cat "$block.expect")\" in the output of $(head -n 1 "$block.sh")"
        sed 's/^/  /' "$output"
    fi
}

checkCi() {
    local block=$1 line
    while IFS= read -r line; do
        echo "in .ci/run: $line"
        grep -qxF -- "$line" "$root/.ci/run" || fail ".ci/run does not run: $line"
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

mkdir "$scratch/home"
for block in "$scratch"/blocks/*.mark; do
    block=${block%.mark}
    case $(cat "$block.mark") in
    test) runTest "$block" ;;
    ci) checkCi "$block" ;;
    shown) echo "shown: $(head -n 1 "$block.sh")" ;;
    start) ;;
    *) fail "a command block without a known mark: $(head -n 1 "$block.sh")" ;;
    esac
done
for block in "$scratch"/blocks/*.mark; do
    [ "$(cat "$block")" = start ] && runStart "${block%.mark}"
done

[ "$failures" -eq 0 ] || exit 1
echo "README commands passed"
