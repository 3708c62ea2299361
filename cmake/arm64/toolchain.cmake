# Cross-building for 64-bit ARM Linux (aarch64: Raspberry Pi OS 64-bit, Debian arm64) with Debian's
# cross compilers, against Debian's arm64 packages installed beside the amd64 ones (multiarch:
# libglib2.0-dev:arm64, libfathom-dev:arm64, libgtest-dev:arm64, libbenchmark-dev:arm64). The tests
# run under qemu-aarch64 (package qemu-user) with the arm64 C library of those packages.
#
# Gaviota's prober is built once from Debian's source package by deps.sh into a prefix outside the
# source tree, named after a digest of what builds it, and reused by every later build: Debian's
# arm64 Gaviota packages would replace the amd64 ones, their archive lying in the same /usr/lib.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(OSTREVAN_ARM64_HOST aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${OSTREVAN_ARM64_HOST}-gcc)
set(CMAKE_CXX_COMPILER ${OSTREVAN_ARM64_HOST}-g++)
set(CMAKE_STRIP /usr/bin/${OSTREVAN_ARM64_HOST}-strip)
set(CMAKE_OBJCOPY /usr/bin/${OSTREVAN_ARM64_HOST}-objcopy)

set(arm64_dir ${CMAKE_CURRENT_LIST_DIR})
include(${arm64_dir}/../deps-prefix.cmake)
ostrevan_deps_prefix(deps_prefix arm64-deps ${arm64_dir}/packages.txt ${arm64_dir}/deps.sh ${arm64_dir}/../debian-deps.sh)
set(OSTREVAN_ARM64_DEPS ${deps_prefix} CACHE PATH
    "Prefix of the libraries built for arm64 from Debian's sources")

# qemu-aarch64 finds the arm64 loader and C library where libc6:arm64 puts them. Not the cross
# toolchain's own copy (-L /usr/aarch64-linux-gnu): with it a new thread hangs in pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64)

# The compiler checks' own projects read this file too: they get the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OSTREVAN_ARM64_DEPS)

if(NOT IS_DIRECTORY ${OSTREVAN_ARM64_DEPS})
  execute_process(COMMAND bash ${arm64_dir}/deps.sh ${OSTREVAN_ARM64_DEPS} COMMAND_ERROR_IS_FATAL ANY)
endif()

# Headers and libraries: the arm64 packages' multiarch directories (which the cross compiler
# searches by itself) and the prefix.
set(CMAKE_LIBRARY_ARCHITECTURE ${OSTREVAN_ARM64_HOST})
set(CMAKE_FIND_ROOT_PATH ${OSTREVAN_ARM64_DEPS} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Gaviota's prober from the prefix, never the amd64 archive of libgaviotatb-dev in /usr/lib.
set(GAVIOTA_INCLUDE_DIR ${OSTREVAN_ARM64_DEPS}/include CACHE PATH "Gaviota's header, built for arm64")
set(GAVIOTA_ARCHIVE ${OSTREVAN_ARM64_DEPS}/lib/libgaviotatb.a CACHE FILEPATH "Gaviota's prober, built for arm64")

# pkg-config reads the arm64 packages' files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${OSTREVAN_ARM64_HOST}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
