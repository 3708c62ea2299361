#!/bin/sh
# Drives the engine from a second client besides xboard: a Node script on the UCI client library
# node-uci, with chess.js checking every move (clients/node/). It plays a whole game, runs an
# analysis with several lines ended by "stop", and ponders with "ponderhit" and "stop".
#
#   scripts/client-check.sh
#
# ENGINE names the engine binary (default build/ostrevan), BOOK the opening book for the game
# (default Debian's gnuchess-book). Needs node and npm (Debian packages nodejs and npm) and the
# npm registry for the two libraries, whose versions package-lock.json fixes.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
engine=$(realpath "${ENGINE:-$root/build/ostrevan}")
book=${BOOK:-/usr/share/games/gnuchess/book.bin}
[ -x "$engine" ] || { echo "no engine at $engine: build it first" >&2; exit 2; }
[ -f "$book" ] || { echo "no opening book at $book: install gnuchess-book or set BOOK" >&2; exit 2; }

cd "$root/clients/node"
npm ci --no-audit --no-fund --loglevel=error
OSTREVAN_ENGINE=$engine OSTREVAN_BOOK=$(realpath "$book") node --test
