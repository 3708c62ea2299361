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
wine=/usr/lib/wine/wine64
if [ ! -e "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -e "$WINEPREFIX/system.reg" ]; then
            "$wine" wineboot --init >/dev/null 2>&1
            /usr/lib/wine/wineserver -w
        fi
    ) 9>"$WINEPREFIX.lock"
fi
exec "$wine" "$@"
