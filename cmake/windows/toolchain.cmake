# Cross-building for 64-bit Windows with Debian's MinGW-w64 (POSIX threads), tested under Wine.
# The libraries it links (GLib, PCRE2, Gaviota's prober, Fathom, GoogleTest) are built once from
# Debian's source packages by deps.sh into a prefix outside the source tree, named after a digest
# of what builds it, and reused by every later build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OSTREVAN_WINDOWS_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OSTREVAN_WINDOWS_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OSTREVAN_WINDOWS_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${OSTREVAN_WINDOWS_HOST}-windres)
set(CMAKE_STRIP /usr/bin/${OSTREVAN_WINDOWS_HOST}-strip)

# Programs and the bitbase library carry the compiler's run-time libraries inside: nothing but
# Windows' own DLLs is needed beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

set(windows_dir ${CMAKE_CURRENT_LIST_DIR})
include(${windows_dir}/../deps-prefix.cmake)
ostrevan_deps_prefix(deps_prefix windows-deps ${windows_dir}/packages.txt ${windows_dir}/deps.sh
                     ${windows_dir}/../debian-deps.sh ${windows_dir}/intl/libintl.c ${windows_dir}/intl/libintl.h
                     ${windows_dir}/gaviota/sys/resource.h)
set(OSTREVAN_WINDOWS_DEPS ${deps_prefix} CACHE PATH
    "Prefix of the libraries built for Windows from Debian's sources")

# Windows programs run under Wine in a Wine prefix of the build's own: the tests, meson's checks
# while the dependencies build, and whoever runs a program through this wrapper.
set(OSTREVAN_WINEPREFIX ${CMAKE_BINARY_DIR}/wine CACHE PATH "Wine prefix of this build")
set(CMAKE_CROSSCOMPILING_EMULATOR ${windows_dir}/wine.sh ${OSTREVAN_WINEPREFIX})

# The compiler checks' own projects read this file too: they get the same prefix and Wine prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OSTREVAN_WINDOWS_DEPS OSTREVAN_WINEPREFIX)

if(NOT IS_DIRECTORY ${OSTREVAN_WINDOWS_DEPS})
  execute_process(COMMAND bash ${windows_dir}/deps.sh ${OSTREVAN_WINDOWS_DEPS} ${OSTREVAN_WINEPREFIX}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()

set(CMAKE_FIND_ROOT_PATH ${OSTREVAN_WINDOWS_DEPS} /usr/${OSTREVAN_WINDOWS_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks only in the prefix, and gives what a static link needs.
set(ENV{PKG_CONFIG_LIBDIR} ${OSTREVAN_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)
set(ZLIB_USE_STATIC_LIBS ON)
