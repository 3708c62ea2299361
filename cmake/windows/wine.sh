#!/usr/bin/env bash
# Runs a Windows program under Wine: wine.sh WINEPREFIX PROGRAM [ARGUMENT...]. The Wine prefix
# is the build's own; the first program run creates it (slow, once), under a lock so that tests
# started together wait for one another instead of each creating it.
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=-all
# No Mono or Gecko installer when the prefix is created: console programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
# The kernel starts the heap of Wine's preloader at a random place within a gigabyte, and about
# one start in a thousand it falls on the addresses Wine keeps for Windows' shared user data: the
# program then ends before it runs, printing nothing ("failed to map the shared user data"). Without
# address randomisation the heap starts below them every time; programs the program starts inherit
# that. Where the kernel refuses to turn it off, Wine runs as it is.
wine=(/usr/lib/wine/wine64)
if setarch "$(uname -m)" -R true 2>/dev/null; then
    wine=(setarch "$(uname -m)" -R /usr/lib/wine/wine64)
fi
if [ ! -e "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -e "$WINEPREFIX/system.reg" ]; then
            "${wine[@]}" wineboot --init >/dev/null 2>&1
            /usr/lib/wine/wineserver -w
        fi
    ) 9>"$WINEPREFIX.lock"
fi
exec "${wine[@]}" "$@"
