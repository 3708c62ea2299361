# ostrevan-static: the engine linked statically, with Debian's static GLib and C library, for
# programs that take a bare engine binary (a chess computer's engine folder, a copy to another
# machine). It needs no shared library itself; the bitbase library stays a separate file, loaded as
# the engine loads it, and that needs the system's C library of the same version (the linker warns
# of that for dlopen and GLib's user look-ups). Not installed: the packages carry the engine, which
# shares its libraries. Built by default for 64-bit ARM, where board computers take such binaries;
# the sanitizers' run-time libraries cannot be linked statically.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(static_default ON)
else()
  set(static_default OFF)
endif()
option(OSTREVAN_STATIC "Build the static engine ostrevan-static" ${static_default})
if(OSTREVAN_STATIC AND NOT WIN32 AND NOT OSTREVAN_SANITIZE)
  add_executable(ostrevan-static src/main.cpp)
  target_include_directories(ostrevan-static PRIVATE ${CMAKE_SOURCE_DIR}/src ${GLIB_INCLUDE_DIRS})
  # The engine's archive without its link to the shared GLib, then GLib's static link as
  # pkg-config gives it.
  add_dependencies(ostrevan-static ostrevan-engine)
  target_link_libraries(ostrevan-static PRIVATE $<TARGET_FILE:ostrevan-engine> ${GLIB_STATIC_LDFLAGS})
  target_link_options(ostrevan-static PRIVATE -static)
endif()
