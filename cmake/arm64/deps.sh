#!/usr/bin/env bash
# Builds what the arm64 build links and Debian's arm64 packages cannot give beside the amd64 ones:
# Gaviota's prober, static, from Debian 12's source package, for aarch64-linux-gnu.
#
#   deps.sh PREFIX
#
# Everything lands in PREFIX, which appears only once the whole build has succeeded; a PREFIX that
# exists is left alone.
set -euo pipefail

prefix=$1
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../debian-deps.sh"
deps_start "$prefix"
echo "-- Building the arm64 dependencies into $prefix (log: $log)"

declare -A source
debian_sources "$here/packages.txt" "$work" "$log" "arm64 dependencies"

export CC=aarch64-linux-gnu-gcc AR=aarch64-linux-gnu-ar
echo "-- arm64 dependencies: gaviotatb ${source[gaviotatb]##*/}"
# Position-independent: the archive goes into the bitbase library, a shared object.
gaviota_prober "${source[gaviotatb]}" "$work/gaviotatb" "$stage" "$log" -fPIC

grep -v '^#' "$here/packages.txt" >"$stage/packages.txt"
mv "$stage" "$prefix"
rm -rf "$work"
echo "-- arm64 dependencies ready in $prefix"
