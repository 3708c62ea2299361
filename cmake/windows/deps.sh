#!/usr/bin/env bash
# Builds the libraries the Windows build links, from Debian 12's source packages, static, for
# x86_64-w64-mingw32 (POSIX threads): PCRE2, libffi, GLib (glib, gthread and gmodule), a libintl
# stand-in, Gaviota's prober, Fathom and GoogleTest.
#
#   deps.sh PREFIX WINEPREFIX
#
# Everything lands in PREFIX, which appears only once the whole build has succeeded; a PREFIX that
# exists is left alone. The sources come through apt-get with an apt configuration of this
# build's own (its own source list and lists directory): the system's configuration is not
# touched and needs no deb-src entry. WINEPREFIX is the Wine prefix meson runs its checks in.
set -euo pipefail

prefix=$1
wineprefix=$2
here=$(cd "$(dirname "$0")" && pwd)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
host=x86_64-w64-mingw32

. "$here/../debian-deps.sh"
deps_start "$prefix"
mkdir -p "$stage/lib/pkgconfig"
echo "-- Building the Windows dependencies into $prefix (log: $log)"
step() { echo "-- windows dependencies: $*"; }

# --- Sources -----------------------------------------------------------------------------------
declare -A source
debian_sources "$here/packages.txt" "$work" "$log" "windows dependencies"

# --- Toolchain ---------------------------------------------------------------------------------
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
export PKG_CONFIG_LIBDIR=$stage/lib/pkgconfig PKG_CONFIG_PATH=
cflags="-O2 -I$stage/include"
cmake_cross=(-G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=$CC -DCMAKE_CXX_COMPILER=$CXX
             -DCMAKE_RC_COMPILER=$host-windres -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage"
             -DBUILD_SHARED_LIBS=OFF)

# zlib comes built from Debian's package libz-mingw-w64-dev; GLib finds it through pkg-config.
cat >"$stage/lib/pkgconfig/zlib.pc" <<PC
prefix=/usr/$host
Name: zlib
Description: zlib from libz-mingw-w64-dev
Version: 1.2.13
Libs: -L\${prefix}/lib -l:libz.a
Cflags: -I\${prefix}/include
PC

step "libintl stand-in"
$CC $cflags -c "$here/intl/libintl.c" -o "$work/libintl.o" >>"$log" 2>&1
$AR rcs "$stage/lib/libintl.a" "$work/libintl.o"
cp "$here/intl/libintl.h" "$stage/include/"

step "pcre2 ${source[pcre2]##*/}"
cmake -S "${source[pcre2]}" -B "$work/pcre2" "${cmake_cross[@]}" -DPCRE2_BUILD_PCRE2GREP=OFF \
      -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_JIT=OFF >>"$log" 2>&1
cmake --build "$work/pcre2" -j "$jobs" >>"$log" 2>&1
cmake --install "$work/pcre2" >>"$log" 2>&1
# A static PCRE2 is declared so to the code that includes it.
sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DPCRE2_STATIC/' "$stage/lib/pkgconfig/libpcre2-8.pc"

step "libffi ${source[libffi]##*/}"
mkdir -p "$work/libffi"
(cd "$work/libffi" && "${source[libffi]}/configure" --host=$host --prefix="$stage" --disable-shared \
     --enable-static --disable-docs --disable-multi-os-directory && make -j "$jobs" && make install) >>"$log" 2>&1

step "glib ${source[glib2.0]##*/} (glib, gthread, gmodule)"
cat >"$work/cross.ini" <<INI
[binaries]
c = '$CC'
cpp = '$CXX'
ar = '$AR'
strip = '$host-strip'
windres = '$host-windres'
pkgconfig = 'pkg-config'
exe_wrapper = ['$here/wine.sh', '$wineprefix']

[built-in options]
c_args = ['-I$stage/include']
c_link_args = ['-L$stage/lib']
cpp_args = ['-I$stage/include']
cpp_link_args = ['-L$stage/lib']

[properties]
pkg_config_libdir = '$stage/lib/pkgconfig'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
INI
meson setup "$work/glib" "${source[glib2.0]}" --cross-file "$work/cross.ini" --prefix "$stage" \
      --buildtype release --wrap-mode nofallback -Ddefault_library=static -Dtests=false -Dnls=disabled \
      -Dinstalled_tests=false -Dman=false -Dgtk_doc=false -Dlibmount=disabled -Dselinux=disabled \
      -Dxattr=false -Dlibelf=disabled -Dsysprof=disabled >>"$log" 2>&1
# GIO and GObject are not needed (and GIO does not compile for this target): only the three
# libraries are built, and installed with their headers and pkg-config files.
ninja -C "$work/glib" -j "$jobs" glib/libglib-2.0.a gthread/libgthread-2.0.a gmodule/libgmodule-2.0.a >>"$log" 2>&1
meson introspect --installed "$work/glib" | python3 -c '
import json, os, shutil, sys
stage = sys.argv[1]
wanted = ("include/glib-2.0/glib/", "include/glib-2.0/glib.h", "include/glib-2.0/glib-unix.h",
          "include/glib-2.0/gmodule", "lib/glib-2.0/include/", "lib/libglib-2.0.a",
          "lib/libgthread-2.0.a", "lib/libgmodule-2.0.a", "lib/pkgconfig/glib-2.0.pc",
          "lib/pkgconfig/gthread-2.0.pc", "lib/pkgconfig/gmodule-2.0.pc", "lib/pkgconfig/gmodule-no-export-2.0.pc")
for built, installed in json.load(sys.stdin).items():
    if os.path.relpath(installed, stage).startswith(wanted):
        os.makedirs(os.path.dirname(installed), exist_ok=True)
        shutil.copy(built, installed)
' "$stage" >>"$log" 2>&1

step "gaviotatb ${source[gaviotatb]##*/}"
# Built as for Linux (GCC, POSIX threads from winpthreads): the prober's own MinGW set-up locks a
# kernel mutex for every probe and gives other values. gaviota/ has the one POSIX header Windows
# lacks; -D_int64: liblzf names the MSVC spelling of a 64-bit integer.
gaviota_prober "${source[gaviotatb]}" "$work/gaviotatb" "$stage" "$log" -D_int64=__int64 -I"$here/gaviota" -I/usr/$host/include

step "fathom ${source[fathom]##*/}"
# As Debian builds it: no threads of its own, no popcount instruction.
$CC -std=gnu99 -O2 -Wall -DTB_NO_THREADS -DTB_NO_HW_POP_COUNT -I"${source[fathom]}/src" \
    -c "${source[fathom]}/src/tbprobe.c" -o "$work/tbprobe.o" >>"$log" 2>&1
$AR rcs "$stage/lib/libfathom.a" "$work/tbprobe.o"
cp "${source[fathom]}/src/tbprobe.h" "${source[fathom]}/src/tbconfig.h" "$stage/include/"

step "googletest ${source[googletest]##*/}"
cmake -S "${source[googletest]}" -B "$work/googletest" "${cmake_cross[@]}" -DBUILD_GMOCK=ON \
      -DCMAKE_EXE_LINKER_FLAGS=-static >>"$log" 2>&1
cmake --build "$work/googletest" -j "$jobs" >>"$log" 2>&1
cmake --install "$work/googletest" >>"$log" 2>&1

# The licences of what the Windows programs carry inside, for the package: Debian's copyright
# files of the source packages (Gaviota's own licence where the mirror lacks Debian's part).
for name in glib2.0 pcre2 gaviotatb; do
    mkdir -p "$stage/share/licenses/$name"
    for file in debian/copyright license.txt; do
        [ -f "${source[$name]}/$file" ] && cp "${source[$name]}/$file" "$stage/share/licenses/$name/"
    done
done

# The versions this prefix was built from, for whoever wonders; the pkg-config files name the
# prefix where it ends up.
grep -v '^#' "$here/packages.txt" >"$stage/packages.txt"
sed -i "s|$stage|$prefix|g" "$stage"/lib/pkgconfig/*.pc
rm -f "$stage"/lib/*.la
mv "$stage" "$prefix"
rm -rf "$work"
echo "-- Windows dependencies ready in $prefix"
