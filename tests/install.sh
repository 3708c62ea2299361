#!/usr/bin/env bash
# Installs a built tree into a scratch prefix and checks what a user gets: the programs, the
# bitbase library and the ready bitbase directory, the manual page, and the Debian package that
# CPack makes of the same files. The installed engine, started where it finds nothing of its own,
# must load the installed bitbases when "Bitbases Path" names their directory and answer from
# them in a search.
#
#   tests/install.sh BUILD_DIRECTORY [EMULATOR]
#
# EMULATOR runs the installed engine where it is built for another processor (qemu-aarch64).
set -euo pipefail

build=$(realpath "${1:?usage: tests/install.sh BUILD_DIRECTORY [EMULATOR]}")
emulator=${2:-}
scratch=$(mktemp -d -t ostrevan-install.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"

for program in ostrevan ostrevan-bench ostrevan-perft ostrevan-eval ostrevan-annotate; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
[ -f "$prefix/lib/ostrevan/libegbbdll.so" ] || fail "lib/ostrevan/libegbbdll.so is not installed"
egbb=$prefix/share/ostrevan/egbb
# -e follows the links: each must lead to an existing file.
[ -e "$egbb/libegbbdll.so" ] || fail "share/ostrevan/egbb/libegbbdll.so does not lead to the library"
tables=$(find -L "$egbb" -maxdepth 1 -name '*.gtb.cp4' -type f | wc -l)
[ "$tables" -gt 0 ] || fail "share/ostrevan/egbb/ holds no table that can be read"

# A manual page installed, read by man without a warning, with the given sections.
check_page() {
    local name=$1 page=$prefix/share/man/man6/$1
    shift
    if [ ! -f "$page" ]; then
        fail "share/man/man6/$name is not installed"
        return
    fi
    man -l "$page" >"$scratch/page.txt" 2>"$scratch/page.err" || fail "man -l $name failed: $(cat "$scratch/page.err")"
    [ -s "$scratch/page.err" ] && fail "man -l warned on $name: $(cat "$scratch/page.err")"
    for heading in "$@"; do
        grep -q "^$heading" "$scratch/page.txt" || fail "the manual page $name has no $heading section"
    done
}
check_page ostrevan.6 NAME SYNOPSIS OPTIONS FILES OUTPUT "EXIT STATUS"
check_page ostrevan-annotate.6 NAME SYNOPSIS OPTIONS OUTPUT "EXIT STATUS"

# The engine runs in an empty directory, so that no ./egbb/ of the build tree stands in for the
# installed one. Lines are read until the search's answer, each read bounded.
mkdir "$scratch/work"
: >"$scratch/engine.txt"
# Bash unsets ENGINE and ENGINE_PID once the engine has ended, which may come before they are read
# again: the process id and copies of the pipes are kept here.
coproc ENGINE { cd "$scratch/work" && exec $emulator "$prefix/bin/ostrevan" 2>&1; }
enginePid=$ENGINE_PID
exec {toEngine}>&"${ENGINE[1]}" {fromEngine}<&"${ENGINE[0]}"
{
    echo "setoption name Bitbases Path value $egbb"
    echo "position fen 8/8/8/4k3/8/8/8/KQ6 w - - 0 1"
    echo "go depth 8"
} >&"$toEngine"
while IFS= read -r -t 60 line <&"$fromEngine"; do
    echo "$line" >>"$scratch/engine.txt"
    [[ $line == bestmove* ]] && break
done
echo quit >&"$toEngine"
exec {toEngine}>&-
status=0
wait "$enginePid" || status=$?
exec {fromEngine}<&-
[ "$status" -eq 0 ] || fail "the installed engine exited with status $status after quit"
grep -qx "info string endgame bitbases loaded" "$scratch/engine.txt" ||
    fail "the installed engine did not load $egbb"
grep -q " bbhits [1-9]" "$scratch/engine.txt" || fail "the installed bitbases gave no value in a search"
grep -q "^bestmove " "$scratch/engine.txt" || fail "the installed engine did not answer the search"

# The Debian package holds the same tree under /usr.
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log")
deb=$(find "$scratch/package" -maxdepth 1 -name '*.deb' | head -n 1)
if [ -n "$deb" ]; then
    dpkg-deb -c "$deb" >"$scratch/contents.txt"
    for file in usr/bin/ostrevan usr/bin/ostrevan-bench usr/lib/ostrevan/libegbbdll.so \
        "usr/share/ostrevan/egbb/libegbbdll.so -> ../../../lib/ostrevan/libegbbdll.so" \
        usr/share/man/man6/ostrevan.6; do
        grep -qF "./$file" "$scratch/contents.txt" || fail "the package lacks $file"
    done
    dpkg-deb -f "$deb" Depends | grep -q gaviotatb || fail "the package does not depend on gaviotatb"
    # The package's architecture is the processor its engine is built for.
    case $(readelf -h "$build/ostrevan" | sed -n 's/^ *Machine: *//p') in
    AArch64) architecture=arm64 ;;
    *X86-64) architecture=amd64 ;;
    *) architecture=unknown ;;
    esac
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] ||
        fail "the package is for $(dpkg-deb -f "$deb" Architecture), its engine for $architecture"
else
    fail "cpack made no .deb: $(cat "$scratch/cpack.log")"
fi

if [ "$failures" -gt 0 ]; then
    [ -f "$scratch/engine.txt" ] && sed 's/^/engine: /' "$scratch/engine.txt"
    exit 1
fi
echo "install check passed"
