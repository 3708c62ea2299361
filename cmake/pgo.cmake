# Profile-guided optimisation of the engine library (GCC). A build of its own in pgo/ of the build
# tree compiles the engine and its tools with -fprofile-generate; cmake/pgo-train.cmake runs its
# bench and perft, and the engine library here compiles with -fprofile-use from what they counted.
# The two builds name the library's objects alike (CMakeFiles/ostrevan-engine.dir/src/...), which
# GCC's profile matches, function by function, with -fprofile-prefix-path cutting off the build
# directory. The profile changes how the code is laid out and inlined, never what it computes: the
# bench signature is that of any other build. Every object of the library depends on the
# training's stamp, so a new profile recompiles the library.
#
# On by default for Release builds with GCC, natively and for Windows (the training runs under the
# build's emulator, Wine); off for other cross builds, and for the sanitizer and fuzzer builds.
set(pgo_default OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT OSTREVAN_SANITIZE
   AND NOT OSTREVAN_FUZZ AND (NOT CMAKE_CROSSCOMPILING OR WIN32))
  set(pgo_default ON)
endif()
option(OSTREVAN_PGO "Optimise the engine library with a profile of the bench and perft (GCC)" ${pgo_default})
# Set in the training build by the one that uses its profile: the directory to count into.
set(OSTREVAN_PROFILE_GENERATE "" CACHE PATH "Internal: instrument the engine library, counting into this directory")
mark_as_advanced(OSTREVAN_PROFILE_GENERATE)

if(OSTREVAN_PROFILE_GENERATE)
  target_compile_options(ostrevan-engine PRIVATE
    -fprofile-generate=${OSTREVAN_PROFILE_GENERATE} -fprofile-prefix-path=${CMAKE_BINARY_DIR})
  target_link_options(ostrevan-engine INTERFACE -fprofile-generate)
elseif(OSTREVAN_PGO)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "OSTREVAN_PGO needs GCC")
  endif()
  include(ExternalProject)
  set(profile_dir ${CMAKE_BINARY_DIR}/profile)
  set(training_dir ${CMAKE_BINARY_DIR}/pgo)
  set(training_bench ${training_dir}/tools/ostrevan-bench${CMAKE_EXECUTABLE_SUFFIX})
  set(training_perft ${training_dir}/tools/ostrevan-perft${CMAKE_EXECUTABLE_SUFFIX})
  # The same compilers and flags: a profile fits only the code it was counted on.
  set(training_args -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DOSTREVAN_PGO=OFF
      -DOSTREVAN_PROFILE_GENERATE=${profile_dir} -DOSTREVAN_TESTS=OFF -DOSTREVAN_BENCHMARKS=OFF
      -DOSTREVAN_WERROR=${OSTREVAN_WERROR} -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
      -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
      "-DCMAKE_CXX_FLAGS_RELEASE=${CMAKE_CXX_FLAGS_RELEASE}")
  if(CMAKE_TOOLCHAIN_FILE)
    # The Windows build's training runs in the same Wine prefix as its tests.
    list(APPEND training_args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
         -DOSTREVAN_WINDOWS_DEPS=${OSTREVAN_WINDOWS_DEPS} -DOSTREVAN_WINEPREFIX=${OSTREVAN_WINEPREFIX})
  endif()
  ExternalProject_Add(ostrevan-training-build
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${training_dir}
    CMAKE_ARGS ${training_args}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${training_bench} ${training_perft})
  # The emulator is a list (program and arguments); it travels to the script joined by "|".
  string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  add_custom_command(OUTPUT ${profile_dir}/trained
    COMMAND ${CMAKE_COMMAND} -DPROFILE_DIR=${profile_dir} "-DEMULATOR=${emulator}"
            -DBENCH=${training_bench} -DPERFT=${training_perft} -P ${CMAKE_SOURCE_DIR}/cmake/pgo-train.cmake
    DEPENDS ${training_bench} ${training_perft} ${CMAKE_SOURCE_DIR}/cmake/pgo-train.cmake
    COMMENT "Training the engine library's profile on the bench and perft"
    VERBATIM)
  add_custom_target(ostrevan-profile DEPENDS ${profile_dir}/trained)
  add_dependencies(ostrevan-profile ostrevan-training-build)
  target_compile_options(ostrevan-engine PRIVATE
    -fprofile-use=${profile_dir} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
    # Code the training never ran (the parallel search, the book, the bitbases) is optimised as
    # without a profile rather than for size; a module the training never linked has no profile.
    -fprofile-partial-training -Wno-missing-profile)
  add_dependencies(ostrevan-engine ostrevan-profile)
  set_source_files_properties(${ENGINE_SOURCES} PROPERTIES OBJECT_DEPENDS ${profile_dir}/trained)
endif()
